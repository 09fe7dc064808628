#include "download/send_batch.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>

#include "actions/activity_log.h"
#include "core/tag_list.h"
#include "core/door.h"
#include "core/error_log.h"
#include "download/download_run.h"
#include "download/file_sender.h"
#include "download/sender_blocks.h"
#include "platform/parse_integer.h"

namespace kestamor {
namespace {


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
  noteWorkFile(door, "ZUP.BAT");
  const std::string workZup = door.call.workDir + "\\ZUP.BAT";
  if (int code = door.fs.copyFileKeepTime(zup, workZup); code != dos::kOk)
    logError(door, "File " + zup + " cannot be copied to " + workZup + ": " + dosCodeText(code));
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
  // The door cannot see which files the batch file got across: success
  // counts for them all.
  if (run.settle) run.arrived.assign(run.arrived.size(), true);
}

// A file that stopped reading under the sender leaves only a run-time error
// in ERROR.LOG ("Unknown error 57"). Looked at again, its disc image may
// turn out to have been cut short meanwhile (a copy over it, a full disc):
// that is said with the image and the file.
void explainUnreadable(Door& door, const std::string& entry) {
  if (entry.size() < 2 || entry[1] != ':') return;
  std::unique_ptr<ReadFile> file;
  door.fs.openRead(entry, &file);  // an image that changed is opened anew here
  std::string image, why;
  if (!door.fs.imageFailure(entry[0], &image, &why) || why.rfind("is truncated", 0) != 0) return;
  std::string name = entry;
  while (!name.empty() && name.back() == ' ') name.pop_back();
  logError(door, "Disc image " + image + " ends before the file does: " + name + " " + logStamp(door));
}

// The tag indexes of the files that can be sent, in order.
std::vector<std::size_t> sendable(const DownloadRun& run) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < run.tags.entries.size(); ++i)
    if (i >= run.unavailable.size() || !run.unavailable[i]) out.push_back(i);
  return out;
}

void arrived(DownloadRun& run, std::size_t i, std::int64_t bytes) {
  run.arrived[i] = true;
  run.sentBytes[i] = bytes < 0 ? 0 : bytes;
}

// The end-of-batch call always follows the last file here; a batch that
// stops before it leaves no box held.
struct BatchEndFollows {
  Door& door;
  explicit BatchEndFollows(Door& d) : door(d) { door.sender.batchEndFollows = true; }
  ~BatchEndFollows() {
    door.sender.batchEndFollows = false;
    finishHeldBox(door, false);
  }
  BatchEndFollows(const BatchEndFollows&) = delete;
  BatchEndFollows& operator=(const BatchEndFollows&) = delete;
};

// The second line of a failed transfer: the file (none for the batch's end)
// and what went wrong.
std::string transferCause(const std::string& path, TransferResult result) {
  const char* why = "it did not complete";
  switch (result) {
    case TransferResult::noSuchFile: why = "it is not there or cannot be read"; break;
    case TransferResult::timeOut: why = "the receiver stopped answering"; break;
    case TransferResult::tooManyErrors: why = "too many errors on the line"; break;
    case TransferResult::cancelled: why = "the receiver cancelled it"; break;
    case TransferResult::complete: break;
  }
  if (path.empty()) return std::string("The end of the batch: ") + why;
  return "File " + path.substr(0, path.find_last_not_of(' ') + 1) + ": " + why;
}

// A file that cannot be read was left out before the transfer began, so the
// sender's count of calls covers only the files that are sent. A failed call
// stops the batch: what arrived before it is kept and charged.
BatchOutcome sendWorkCopies(DownloadRun& run, TransferMode mode) {
  Door& door = run.door;
  BatchEndFollows follows(door);
  if (int code = 0; !changeToWorkDir(door, &code)) {
    logError(door, "File Transfer error with: " + door.call.workDir + " " + logStamp(door),
             "Directory " + door.call.workDir + " cannot be entered: " + dosCodeText(code));
    quietLineAfterFailure(door);
    return BatchOutcome::stopped;
  }
  const std::vector<std::size_t> files = sendable(run);
  const int count = static_cast<int>(files.size());
  std::string name;
  for (std::size_t k = 0; k <= files.size(); ++k) {
    std::string path = door.call.workDir;
    std::int64_t bytes = 0;
    if (k < files.size()) {
      name = tagEntryFileName(run.tags.entries[files[k]]);
      path += "\\" + name;
      bytes = readableSize(door, name);
    }
    // The end-of-batch call goes out with the last name still in hand.
    if (TransferResult r = run.services.sendFile(door, name, mode, count); r != TransferResult::complete) {
      logError(door, "File Transfer error with: " + path + " " + logStamp(door),
               transferCause(k < files.size() ? path : std::string(), r));
      quietLineAfterFailure(door);
      return BatchOutcome::stopped;
    }
    if (k < files.size()) arrived(run, files[k], bytes);
    run.settle = true;
    run.sent = true;
  }
  return BatchOutcome::done;
}

BatchOutcome sendFromDiscs(DownloadRun& run, TransferMode mode) {
  Door& door = run.door;
  BatchEndFollows follows(door);
  const std::vector<std::size_t> files = sendable(run);
  const int count = static_cast<int>(files.size());
  for (std::size_t k = 0; k <= files.size(); ++k) {
    // After the files, the end marker of the batch.
    std::string entry = k < files.size() ? run.tags.entries[files[k]] : "\"\"";
    std::int64_t bytes = k < files.size() ? readableSize(door, entry) : 0;
    if (TransferResult r = run.services.sendFile(door, entry, mode, count); r != TransferResult::complete) {
      logError(door, "File Transfer error with: " + entry, transferCause(k < files.size() ? entry : std::string(), r));
      if (k < files.size()) explainUnreadable(door, entry);
      quietLineAfterFailure(door);
      return BatchOutcome::stopped;
    }
    if (k < files.size()) arrived(run, files[k], bytes);
    run.settle = true;
    run.sent = true;
  }
  return BatchOutcome::done;
}

}  // namespace

void deleteWorkCopies(Door& door, const TagList& tags) {
  for (const std::string& entry : tags.entries) {
    std::string name = tagEntryFileName(entry);
    if (staysInWorkDir(name)) door.fs.deleteFile(door.call.workDir + "\\" + name);
  }
  door.fs.deleteFile(door.call.workDir + "\\ZUP.BAT");
}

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
  return sendFromDiscs(run, modeOf(run.choice));
}

int checkDiscFiles(DownloadRun& run) {
  Door& door = run.door;
  Terminal& t = door.term;
  int missing = 0;
  for (std::size_t i = 0; i < run.tags.entries.size(); ++i) {
    door.checkpoint();
    const std::string& entry = run.tags.entries[i];
    const std::string name = tagEntryFileName(entry);
    if (staysInWorkDir(name) && readableSize(door, entry) >= 0) continue;
    run.unavailable[i] = true;
    ++missing;
    logError(door, "File not available, with: " + entry + " " + logStamp(door));
    const std::string notice = "File Not Available: " + name;
    t.localColour(15, windowBackground(door));
    t.localAt(20, 16);
    t.localWrite(blanks(48));
    t.localAt(20, 18);
    t.localWrite(notice);
    t.send("\x1b[20;16f\x1b[1;37m" + blanks(48));
    t.send("\x1b[20;18f\x1b[1;37m" + notice);
    door.pause(3000);
  }
  return missing;
}

void settleDownload(DownloadRun& run) {
  Door& door = run.door;
  TagList& tags = run.tags;
  changeToWorkDir(door);
  if (run.copiesMade()) {
    deleteWorkCopies(door, tags);
    changeToHome(door);
  }
  // Only what reached the caller is charged; a file that did not arrive
  // stays tagged. When every file arrived the tag list's own total is
  // charged, as the caller saw it when tagging. Counts and sizes are 64-bit:
  // an allowance or a counter past 2^31 (or a daily count past 32767) must
  // not wrap negative.
  const int arrivedFiles = run.arrivedCount();
  if (arrivedFiles == 0) return;
  const bool everyFile = arrivedFiles == tags.count();
  std::int64_t sent = 0;
  for (std::size_t i = 0; i < run.arrived.size(); ++i)
    if (run.arrived[i]) sent += run.sentBytes[i];
  const std::int64_t byteTotal = tags.byteTotal;
  const std::int64_t bytes =
      everyFile ? byteTotal : std::clamp<std::int64_t>(sent, 0, std::max<std::int64_t>(byteTotal, 0));
  const std::int64_t count = arrivedFiles;
  CallState& call = door.call;
  auto& lines = call.doorSysLines;
  call.bytesAvailable = std::to_string(parseCount(call.bytesAvailable) - bytes);
  lines[49] = std::to_string(parseCount(lines[49]) + downloadedKilobytes(bytes));
  call.filesAvailable -= count;
  lines[47] = std::to_string(parseCount(lines[47]) + count);
  lines[29] = std::to_string(parseCount(lines[29]) + count);
  // ACTIVITY.LOG names exactly what was charged, once it is settled.
  TagList charged;
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < tags.entries.size(); ++i) {
    if (everyFile || (i < run.arrived.size() && run.arrived[i]))
      charged.entries.push_back(tags.entries[i]);
    else
      kept.push_back(tags.entries[i]);
  }
  tags.entries = std::move(kept);
  tags.byteTotal = everyFile ? 0 : byteTotal - bytes;
  logDownloaded(door, charged);
}

}  // namespace kestamor
