/*
 * Supports a download run with per-tag results, line and key handling, and care of the work
 * directory. Work files are noted by name under the resolved directory, and a later sweep of that
 * same directory removes them. Paths are in the door's DOS form and go through door.fs.resolve
 * before the functions that make directories, note files or sweep get them.
 */
#include "download/download_run.h"

#include <algorithm>
#include <cstdio>
#include <ctime>


#include "core/config_files.h"
#include "core/tag_list.h"
#include "core/door.h"
#include "core/drive_select.h"
#include "core/enter_directory.h"
#include "core/error_log.h"
#include "download/sender_blocks.h"
#include "download/sender_file.h"
#include "platform/fs/work_leftovers.h"
#include "platform/fs/linux_files.h"

namespace kestamor {

namespace {
// The line counts as quiet after this long without a byte.
constexpr std::int64_t kQuietMs = 1000;
// A receiver that keeps sending is cut off after this long.
constexpr std::int64_t kQuietLimitMs = 10000;
}  // namespace

// Sizes the three lists from the tag count, so index i means the same file in each only while the
// tag list keeps its length and order.
void DownloadRun::startEntries() {
  const auto n = static_cast<std::size_t>(tags.count());
  unavailable.assign(n, false);
  arrived.assign(n, false);
  sentBytes.assign(n, 0);
}

int DownloadRun::arrivedCount() const {
  int n = 0;
  for (bool a : arrived) n += a ? 1 : 0;
  return n;
}

std::int64_t readableSize(Door& door, std::string_view path) {
  SenderFile file;
  if (file.open(door.fs, path) != SenderFile::OpenResult::opened) return -1;
  return file.size();
}

void quietLineAfterFailure(Door& door) {
  Line* line = door.line();
  if (line == nullptr) return;
  line->transmit(kAbortSequence);
  line->drain();
  // The clock is read after the drain, so time spent there does not count towards the quiet second
  // or the ten-second limit.
  const std::int64_t start = door.clock.monotonicMs();
  std::int64_t lastHeard = start;
  for (;;) {
    door.checkpoint();  // a hang-up ends the call here
    bool heard = false;
    while (line->charsWaiting() != 0) {
      line->readChar();
      heard = true;
    }
    std::int64_t now = door.clock.monotonicMs();
    if (heard) {
      lastHeard = now;
      door.call.idleMinutes = 0;
    }
    // A last byte 400 ms after the start ends the wait at 1400 ms; bytes that keep coming move the
    // end along, but not past 10000 ms.
    std::int64_t until = std::min(lastHeard + kQuietMs, start + kQuietLimitMs);
    if (now >= until || line->pollFd() < 0) break;
    WaitFd fd{line->pollFd(), true};
    // Wakes at the next tick too if that comes first, so the loop gets back to the checkpoint in
    // time.
    door.waiter.wait(std::span<const WaitFd>(&fd, 1), std::min(until, door.nextTickDueMs()));
  }
  line->discardInput();
}

int windowBackground(const Door& door) { return door.term.palette[5]; }

// With the colour palette this is 15 on 5; in the monochrome one entry 5 is 7, and the text turns
// to 0 to stay readable.
int windowForeground(const Door& door) { return windowBackground(door) == 7 ? 0 : door.term.palette[15]; }

char waitForKey(Door& door, std::string_view keys) {
  auto wanted = [keys](const std::string& k) { return k.size() == 1 && keys.find(k[0]) != std::string_view::npos; };
  for (;;) {
    std::string local = door.term.localKey();
    if (wanted(local)) return local[0];
    std::string remote = door.term.remoteKey();
    if (wanted(remote)) return remote[0];
    // Another key may be waiting right behind an ignored one; only an empty
    // pass blocks.
    if (local.empty() && remote.empty()) door.idle();
  }
}

std::string logStamp(const Door& door) {
  std::tm t = door.clock.localTime();
  char text[32];
  // The remainders hold each field to its width, so the stamp is 19 characters and fits the
  // buffer.
  std::snprintf(text, sizeof text, "%02d-%02d-%04d %02d:%02d:%02d", (t.tm_mon + 1) % 100, t.tm_mday % 100,
                (t.tm_year + 1900) % 10000, t.tm_hour % 100, t.tm_min % 100, t.tm_sec % 100);
  return text;
}

// Two dots are refused anywhere in the name, so "A..ZIP" fails as well as "..".
bool staysInWorkDir(std::string_view name) {
  // Catalogue lines are the sysop's, but a name that climbs or names a
  // directory must never make the door copy, send or delete anything outside
  // the work directory.
  return !name.empty() && name != "." && name.find('/') == std::string_view::npos &&
         name.find('\\') == std::string_view::npos && name.find("..") == std::string_view::npos;
}

bool ensureWorkDir(Door& door) {
  const std::string& dir = door.call.workDir;
  if (dir.empty() || door.fs.directoryExists(dir)) return true;
  int code = 0;
  std::string path = door.fs.resolve(dir, &code);
  int err = path.empty() ? 0 : makeDirectories(path);
  if (path.empty() || err != 0) {
    // An empty path means resolve failed and left a DOS code; otherwise the reason is the error
    // from makeDirectories.
    logError(door, "Work directory " + dir + " cannot be made " + logStamp(door),
             "Directory " + dir + ": " + (path.empty() ? dosCodeText(code) : fileReason(err)));
    return false;
  }
  return true;
}

bool changeToWorkDir(Door& door, int* code) {
  selectDriveOf(door, door.call.workDir, DriveOf::path);
  int rc = door.fs.changeDirectory(door.call.workDir);
  if (code != nullptr) *code = rc;
  return rc == dos::kOk;
}

void changeToHome(Door& door) {
  selectDriveOf(door, door.config.homeDir, DriveOf::homeDirectory);
  enterDirectory(door, door.config.homeDir);
}

// Node " 3 " with home directory C:\DOOR gives C:\DOOR\WORK3.
std::string callWorkDir(const Door& door) {
  if (door.call.local) return door.config.localWorkDir;
  return door.config.homeDir + "\\WORK" + cleanLine(door.call.nodeNumber);
}

void noteWorkFile(Door& door, const std::string& name) {
  std::string dir = door.fs.resolve(door.call.workDir);
  if (!dir.empty()) kestamor::noteWorkFile(dir, name);
}

void removeNotedWorkFiles(Door& door) {
  std::string dir = door.call.workDir.empty() ? std::string() : door.fs.resolve(door.call.workDir);
  if (!dir.empty()) sweepWorkFiles(dir);
}

void clearWorkLeftovers(Door& door) {
  // The directory is worked out from the settings and the node here, not taken from call.workDir
  // as removeNotedWorkFiles does.
  const std::string dir = callWorkDir(door);
  if (dir.empty() || !door.fs.directoryExists(dir)) return;
  sweepWorkFiles(door.fs.resolve(dir));
}

}  // namespace kestamor
