#include "download/send_batch.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>

#include "core/tag_list.h"
#include "core/door.h"
#include "core/error_log.h"
#include "download/download_run.h"

namespace kestamor {
namespace {

// What the sender sends a receiver it gives up on: eight CAN, five BS.
const std::string kAbortSequence = std::string(8, '\x18') + std::string(5, '\x08');

void askAutoLogoff(Door& door) {
  Terminal& t = door.term;
  t.localColour(15, windowBackground(door));
  t.localAt(20, 18);
  t.localWrite("Auto Log Off (y/n)");
  t.send("\x1b[20;16f\x1b[1;37m" + blanks(48));
  t.send("\x1b[20;18f\x1b[1;37mAuto Log Off (y/n)");
  char key = waitForKey(door, "YyNn");
  door.call.autoLogoff = (key == 'Y' || key == 'y') ? 1 : 0;
}

void announce(Door& door) {
  Terminal& t = door.term;
  t.localColour(31, windowBackground(door));
  t.localAt(20, 18);
  t.localWrite("Ready to Transmit!  ");
  t.localColour(15);
  t.send("\x1b[20;16f\x1b[1;37m" + blanks(48));
  t.send("\x1b[20;18f\x1b[1;37m\x1b[5mReady to Transmit!  ");
  t.send("\x1b[0;35m");
  t.send("\x1b[20;18f\x1b[1;37m");
}

TransferMode modeOf(TransferChoice choice) {
  switch (choice) {
    case TransferChoice::x: return TransferMode::xmodem1k;
    case TransferChoice::g: return TransferMode::ymodemG;
    default: return TransferMode::ymodem;
  }
}

// The work copies of the batch (and ZUP.BAT's) are deleted; a name that
// would reach outside the work directory was never copied.
void deleteWorkCopies(Door& door, const TagList& tags) {
  for (const std::string& entry : tags.entries) {
    std::string name = tagEntryFileName(entry);
    if (staysInWorkDir(name)) door.fs.deleteFile(door.call.workDir + "\\" + name);
  }
  door.fs.deleteFile(door.call.workDir + "\\ZUP.BAT");
}

// The sysop's screen while the program runs: the caller's name and what
// the door is doing, not whatever the terminal showed before the door.
void showTransferRunning(Door& door) {
  Terminal& t = door.term;
  t.localColour(t.currentAttr() & 15, 0);
  for (int r = 1; r <= 23; ++r) {
    t.localAt(r, 1);
    t.localWrite(blanks(80));
  }
  t.localAt(1, 1);
  t.localWrite(door.call.userName);
  t.localAt(2, 1);
  t.localWrite("Zmodem transfer running");
  t.send("\x1b[20;18f\x1b[0;35m");
  door.console.render(t.screen);
}

// The line counts as quiet after this long without a byte; a receiver that
// keeps sending is cut off after the limit.
constexpr std::int64_t kQuietMs = 1000;
constexpr std::int64_t kQuietLimitMs = 5000;

// What the receiver still sends once ZUP.BAT has ended (its closing header,
// repeated when the sender's last bytes came late) is no key of the
// caller's: it is dropped until the line has been quiet for a moment. No
// tick runs meanwhile, so that the batch is settled first.
void dropUntilQuiet(Door& door) {
  Line* line = door.line();
  if (line == nullptr) return;
  const std::int64_t start = door.clock.monotonicMs();
  std::int64_t lastHeard = start;
  for (;;) {
    const bool heard = line->charsWaiting() != 0;
    line->discardInput();
    const std::int64_t now = door.clock.monotonicMs();
    if (heard) lastHeard = now;
    const std::int64_t until = std::min(lastHeard + kQuietMs, start + kQuietLimitMs);
    if (now >= until || line->pollFd() < 0) return;
    const WaitFd fd{line->pollFd(), true};
    door.waiter.wait(std::span<const WaitFd>(&fd, 1), until);
  }
}

// ZUP.BAT sends the whole batch; the door cannot see its outcome file by
// file, only its exit code. The batch is charged when ZUP.BAT reported
// success and not at all when it could not run or failed: then the tags
// stay for another try and only the work copies go.
void externalZmodem(DownloadRun& run) {
  Door& door = run.door;
  const std::string zup = door.config.homeDir + "\\ZUP.BAT";
  if (!door.fs.fileExists(zup)) {
    logError(door, "File " + zup + " is missing -Ext Zmodem");
    run.settle = false;  // the copies alone are no download
    deleteWorkCopies(door, run.tags);
    return;
  }
  door.fs.copyFileKeepTime(zup, door.call.workDir + "\\ZUP.BAT");
  changeToWorkDir(door);
  showTransferRunning(door);

  Line* line = door.line();
  ChildOptions options;
  options.directory = door.fs.resolve(door.call.workDir);
  // A line with the telnet layer is relayed through it; any other is the
  // program's standard input and output as it is.
  std::optional<LineRelay> relay = line ? line->childRelay() : std::nullopt;
  if (relay) {
    options.relay = &*relay;
  } else {
    options.stdinFd = line ? line->childInFd() : -1;
    options.stdoutFd = line ? line->childOutFd() : -1;
    // A caller who hangs up while ZUP.BAT runs ends it, and the call, at once.
    options.hangupFd = options.stdinFd;
  }
  if (line) line->drain();
  std::string error;
  int status;
  {
    TransferModeScope clean(line);  // ZUP.BAT's bytes pass as they are
    status = run.services.runChild(zupCommandLine(door, run.tags), options, &error);
  }
  if (status < 0)
    logError(door, "ZUP.BAT could not be run: " + error + " " + logStamp(door));
  else if (status != 0)
    logError(door, "ZUP.BAT ended with code " + std::to_string(status) + ", nothing charged " + logStamp(door));
  dropUntilQuiet(door);
  changeToHome(door);
  // Settled before any tick can end the call; the minutes the batch took
  // were no idle ones. A lost carrier hangs up at the next checkpoint.
  door.transferEnded();
  run.settle = status == 0;
  if (!run.settle) deleteWorkCopies(door, run.tags);
}

// A name that would reach outside the work directory is never handed to
// the sender; the receiver is told the batch is off as for a missing file,
// and the sender's count of calls starts again for the next batch, as it
// does itself after a failed call.
void refuse(Door& door) {
  TransferModeScope clean(door.line());
  door.term.send(kAbortSequence);
  door.batchCallCount = 0;
}

BatchOutcome sendWorkCopies(DownloadRun& run, TransferMode mode) {
  Door& door = run.door;
  const int count = run.tags.count();
  if (!changeToWorkDir(door)) {
    refuse(door);
    logError(door, "File Transfer error with: " + door.call.workDir + " " + logStamp(door));
    return BatchOutcome::stopped;
  }
  std::string name;
  for (int i = 1; i <= count + 1; ++i) {
    std::string path = door.call.workDir;
    bool safe = true;
    if (i <= count) {
      name = tagEntryFileName(run.tags.entries[static_cast<std::size_t>(i - 1)]);
      path += "\\" + name;
      safe = staysInWorkDir(name);
      if (!safe) refuse(door);
    }
    // The end-of-batch call goes out with the last name still in hand.
    if (!safe || run.services.sendFile(door, name, mode, count) != TransferResult::complete) {
      logError(door, "File Transfer error with: " + path + " " + logStamp(door));
      return BatchOutcome::stopped;
    }
    run.settle = true;
    run.sent = true;
  }
  return BatchOutcome::done;
}

void sendFromDiscs(DownloadRun& run, TransferMode mode) {
  Door& door = run.door;
  const int count = run.tags.count();
  for (int i = 1; i <= count + 1; ++i) {
    // Entry count + 1 is the end marker of the batch.
    std::string entry = i <= count ? run.tags.entries[static_cast<std::size_t>(i - 1)] : "\"\"";
    bool safe = i > count || staysInWorkDir(tagEntryFileName(entry));
    if (!safe) refuse(door);
    if (!safe || run.services.sendFile(door, entry, mode, count) != TransferResult::complete) {
      logError(door, "File Transfer error with: " + entry);
      return;
    }
    run.settle = true;
    run.sent = true;
  }
}

}  // namespace

std::int64_t downloadedKilobytes(std::int64_t bytes) {
  if (bytes <= 0) return 0;
  return bytes / 1000 + (bytes % 1000 != 0 ? 1 : 0);
}

std::vector<std::string> zupCommandLine(const Door& door, const TagList& tags) {
  std::vector<std::string> argv{"/bin/sh", "ZUP.BAT", door.call.lineSpeed, std::to_string(door.call.port)};
  for (const std::string& entry : tags.entries) {
    std::string name = tagEntryFileName(entry);
    if (staysInWorkDir(name)) argv.push_back(name);
  }
  return argv;
}

BatchOutcome sendBatch(DownloadRun& run) {
  Door& door = run.door;
  askAutoLogoff(door);
  announce(door);
  if (run.choice == TransferChoice::z) {
    externalZmodem(run);
    return BatchOutcome::done;
  }
  // Without work copies (description mode 0, or a value the door does not
  // know) the files can only come straight from the discs.
  if (run.descMode == 1) return sendWorkCopies(run, modeOf(run.choice));
  sendFromDiscs(run, modeOf(run.choice));
  return BatchOutcome::done;
}

void settleDownload(DownloadRun& run) {
  Door& door = run.door;
  TagList& tags = run.tags;
  changeToWorkDir(door);
  if (run.copiesMade()) {
    deleteWorkCopies(door, tags);
    changeToHome(door);
  }
  // Counts and sizes are 64-bit: an allowance or a counter past 2^31 (or a
  // daily count past 32767) must not wrap negative.
  const std::int64_t count = tags.count();
  CallState& call = door.call;
  auto& lines = call.doorSysLines;
  call.bytesAvailable = std::to_string(parseCount(call.bytesAvailable) - tags.byteTotal);
  lines[49] = std::to_string(parseCount(lines[49]) + downloadedKilobytes(tags.byteTotal));
  call.filesAvailable -= count;
  lines[47] = std::to_string(parseCount(lines[47]) + count);
  lines[29] = std::to_string(parseCount(lines[29]) + count);
  tags.entries.clear();
  tags.byteTotal = 0;
}

}  // namespace kestamor
