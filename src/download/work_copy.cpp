#include "download/work_copy.h"

#include <string>

#include "core/tag_list.h"
#include "core/door.h"
#include "core/error_log.h"
#include "download/download_run.h"

namespace kestamor {
namespace {

// Copies entry to the work directory; a name that would land outside it is
// refused like a failed copy.
int copyEntry(Door& door, const std::string& entry, const std::string& name) {
  // Any code but kOk sends both callers into their failure branch, so a refused name needs no
  // handling of its own.
  if (!staysInWorkDir(name)) return dos::kAccessDenied;
  return door.fs.copyFileKeepTime(entry, door.call.workDir + "\\" + name);
}

// The second line of a failed copy: the file it came from and why.
std::string copyCause(const std::string& entry, int code) {
  return fileCodeCause(entry.substr(0, entry.find_last_not_of(' ') + 1), code);
}

}  // namespace

int copyToWorkDir(DownloadRun& run) {
  Door& door = run.door;
  Terminal& t = door.term;
  const int background = windowBackground(door);
  t.localAt(20, 17);
  t.localWrite(blanks(48));
  t.localColour(31, background);
  t.localAt(20, 17);
  t.localWrite(" Working...");
  t.localColour(15, background);
  t.send("\x1b[20;16f\x1b[1;37m" + blanks(48));
  t.send("\x1b[20;17f\x1b[1;37m\x1b[5mWorking...");
  t.send("\x1b[20;17f\x1b[1;37m");

  // A node's first caller finds no work directory yet; without it every
  // copy of every call on the node would fail.
  ensureWorkDir(door);

  int failures = 0;
  for (std::size_t i = 0; i < run.tags.entries.size(); ++i) {
    const std::string& entry = run.tags.entries[i];
    door.checkpoint();
    std::string name = tagEntryFileName(entry);
    // Noted first: a call that ends before it deletes the copy leaves it to
    // the next call on the node to remove.
    if (staysInWorkDir(name)) noteWorkFile(door, name);
    int result = copyEntry(door, entry, name);
    if (staysInWorkDir(name)) door.fs.setFileAttributes(door.call.workDir + "\\" + name, 0);
    if (result != dos::kOk) {
      t.localAt(20, 17);
      logError(door, "File copy error, with: " + name + " " + logStamp(door), copyCause(entry, result));
      t.localWrite("Copy Error");
      t.send("\x1b[20;16f\x1b[1;37m" + blanks(48));
      t.send("\x1b[20;18f\x1b[1;37mFile Copy Error");
      door.pause(3000);
      ++failures;
      if (i < run.unavailable.size()) run.unavailable[i] = true;
    }
    run.settle = true;
  }
  return failures;
}

void localCopyRun(DownloadRun& run) {
  Door& door = run.door;
  Terminal& t = door.term;
  const int background = windowBackground(door);
  ensureWorkDir(door);
  for (const std::string& entry : run.tags.entries) {
    door.checkpoint();
    std::string name = tagEntryFileName(entry);
    t.localAt(20, 16);
    t.localWrite(blanks(47));
    t.localColour(31, background);
    t.localAt(20, 17);
    t.localWrite(" Working...");
    t.localColour(15, background);
    if (int result = copyEntry(door, entry, name); result != dos::kOk) {
      t.localAt(20, 17);
      logError(door, "File copy error, with: " + name + " " + logStamp(door), copyCause(entry, result));
      t.localWrite("File copy ERROR, with:" + name);
      door.console.beep();
      door.pause(3000);
    }
  }
  t.localColour(15);
  t.localAt(20, 17);
  t.localWrite(blanks(47));
  t.localAt(20, 17);
  t.localWrite("Done!");
  door.console.beep();
  door.pause(3000);
  run.tags.entries.clear();
  run.tags.byteTotal = 0;
}

}  // namespace kestamor
