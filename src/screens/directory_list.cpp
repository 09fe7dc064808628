// The directory list of a CD and the directory prompt.
#include "screens/directory_list.h"

#include <string>

#include "screens/search.h"
#include "screens/cd_selection.h"
#include "screens/file_pages.h"
#include "screens/screen_text.h"
#include "core/door.h"
#include "core/error_log.h"
#include "download/download_window.h"
#include "platform/fs/dos_fs.h"
#include "platform/fs/text_file.h"

namespace kestamor {
namespace {

constexpr int kMaxListLines = 26;
constexpr std::size_t kRecordSize = 128;
constexpr int kRemoteRows = 22;
constexpr int kLocalRows = 21;

const std::string kDirPrompt =
    "  Enter directory number: \xB1\xB1 [Enter]    [D]ownload  [S]creen  [M]enu  [F]ind";

// The list file could not be opened although it is there (permissions, a
// read error): the run-time error trap logs it and the list stays empty.
void trapOpenFailure(Door& door, const std::string& path, int err) {
  door.trap(runTimeErrorFor(err), {}, fileCause(path, err));
}

void readColourRecords(Door& door, const std::string& path) {
  TextReader in;
  int err = 0;
  if (in.open(door.fs, path, door.config.shareMode, &err) != 0) {
    trapOpenFailure(door, path, err);
    return;
  }
  // A last record shorter than 128 bytes is sent as it stands.
  for (int k = 1; k <= kMaxListLines; ++k) {
    std::string record = in.readBytes(kRecordSize);
    if (record.empty()) break;
    door.browse.dirListRecords[static_cast<std::size_t>(k)] = std::move(record);
    if (door.browse.dirListRecords[static_cast<std::size_t>(k)].size() < kRecordSize) break;
  }
  if (in.error() != 0) trapOpenFailure(door, path, in.error());
}

void readListLines(Door& door, const std::string& path) {
  TextReader in;
  int err = 0;
  if (in.open(door.fs, path, door.config.shareMode, &err) != 0) {
    trapOpenFailure(door, path, err);
    return;
  }
  std::string line;
  for (int k = 1; k <= kMaxListLines && in.readLine(line); ++k)
    door.browse.dirListLines[static_cast<std::size_t>(k)] = line;
  if (in.error() != 0) trapOpenFailure(door, path, in.error());
}

// Step 10 of drawing the list, also what Backspace comes back to.
void promptReady(Door& door) {
  door.call.actionResult = ActionResult::none;
  showDirPrompt(door);
  door.term.send("\x1b[1;37m");
  door.term.send("\x1b[23;27f");
}

// The list as read: the caller gets its rows (the colour records when there
// are any), the local screen the plain lines.
void drawList(Door& door) {
  Terminal& t = door.term;
  const BrowseState& b = door.browse;
  if (!door.call.local) {
    for (const char* s : {"\x1bJ", "\x1b" "F", "\x1b[2J", "\x1b[1B", "\x1b[1;1f", "\x1b[0;32m"}) t.send(s);
    for (int k = 1; k <= kRemoteRows; ++k) {
      const auto& rows = b.colourList ? b.dirListRecords : b.dirListLines;
      t.send(rows[static_cast<std::size_t>(k)] + "\r\n");
    }
  }

  t.fieldClear();
  t.localColour(t.palette[2], t.palette[0]);
  for (int k = 1; k <= kLocalRows; ++k) t.localRow({.row = k, .text = b.dirListLines[static_cast<std::size_t>(k)]});
}

Entry runDirectoryList(Door& door) {
  Terminal& t = door.term;
  BrowseState& b = door.browse;
  for (std::string& s : b.dirListLines) s.clear();
  for (std::string& s : b.dirListRecords) s.clear();

  // The colour list is only ever sent, so a local call never uses it.
  b.colourList = door.call.ansiColour && !door.call.local && door.fs.fileExists(b.descDir + "\\DISK.CLR");
  std::string listFile = b.descDir + "\\DIR";
  if (!door.fs.fileExists(listFile)) listFile = b.descDir + "\\DISK.BBS";
  if (!door.fs.fileExists(listFile)) return directoryListMissing(door, b.descDir, b.cdNumber);

  showDirPrompt(door);
  if (b.colourList) readColourRecords(door, b.descDir + "\\DISK.CLR");
  readListLines(door, listFile);

  drawList(door);
  promptReady(door);

  return keyLoop<Entry>(door, [&](const std::string& key) -> std::optional<Entry> {
    const char c = plainKey(key);
    switch (c) {
      case kEsc:
      case 'Q':
      case 'q':
      case 'M':
      case 'm':
        return Entry::menuEntry;
      case 'S':
      case 's':
        return Entry::loadDirectoryList;
      case 'F':
      case 'f':
        searchFiles(door);
        showDirPrompt(door);
        // After a download from the search (or from the viewer of a hit) the
        // CD menu follows; it ends the call when the caller asked for that.
        if (door.call.actionResult == ActionResult::downloaded || door.call.autoLogoff != 0) return Entry::menuEntry;
        return std::nullopt;
      case 'D':
      case 'd':
        runDownload(door);
        return Entry::menuEntry;
      case kEnter:
        if (t.entryField.empty()) return std::nullopt;
        if (std::optional<Entry> next = openDirectory(door, t.entryField)) return next;
        t.fieldClear();
        promptReady(door);
        return std::nullopt;
      case kBackspace:
        t.fieldClear();
        showDirPrompt(door);
        promptReady(door);
        return std::nullopt;
      default:
        if (c >= '0' && c <= '9') t.fieldAppend(c, 2, 23, 27);
        return std::nullopt;
    }
  });
}

}  // namespace

Entry directoryListMissing(Door& door, const std::string& descDir, int cdNumber) {
  std::string text = "Files " + descDir + "\\DIR and " + descDir + "\\DISK.BBS are missing";
  if (!door.fs.directoryExists(descDir)) text += ": there is no folder " + descDir;
  // A catalogue under the home directory is what the builder writes (a
  // CD line added before its build is the usual cause).
  if (door.config.descMode != 0) text += " (kestamor-catalog build " + std::to_string(cdNumber) + " writes them)";
  logError(door, text);
  door.term.rowText({.row = 23, .text = "Sorry! The directory file seems to be missing! Please select another CD."});
  door.pause(5000);
  return Entry::menuEntry;
}

void showDirPrompt(Door& door) {
  Terminal& t = door.term;
  // Row 22 is blanked and the prompt written over row 23 as it stands.
  t.localRow({.row = 22, .colour = 15, .text = ""});
  t.localRow({.row = 23, .clear = 0, .text = kDirPrompt});
  t.localColour(t.palette[15]);
  t.send(ansiClearRow(22, 78));
  t.send(ansiText(23, 1, 15, kDirPrompt));
  t.send(ansiAt(23, 27));
}

Entry loadDirectoryList(Door& door) {
  Entry next;
  try {
    next = runDirectoryList(door);
  } catch (const Reenter&) {
    // A cancelled automatic log-off also goes back to the CD menu.
    restoreFileAllowance(door);
    throw;
  }
  // Back at the CD menu the caller has left the CD.
  if (next != Entry::loadDirectoryList) restoreFileAllowance(door);
  return next;
}

}  // namespace kestamor
