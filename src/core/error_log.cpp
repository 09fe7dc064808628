#include "core/error_log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/config_files.h"
#include "core/door.h"
#include "platform/fs/dos_codes.h"
#include "platform/fs/text_file.h"

namespace kestamor {
namespace {

// The second line of an entry stands in under its first.
constexpr const char* kCauseIndent = "  ";

std::string formatNow(const Clock& clock, const char* format) {
  std::tm t = clock.localTime();
  char buf[32];
  std::size_t n = std::strftime(buf, sizeof buf, format, &t);
  return std::string(buf, n);
}

}  // namespace

std::string dateText(const Clock& clock) { return formatNow(clock, "%m-%d-%Y"); }
std::string timeText(const Clock& clock) { return formatNow(clock, "%H:%M:%S"); }

void logError(Door& door, std::string text, const std::string& cause) {
  CallState& call = door.call;
  if (call.searching == 1) {
    text = "Missing DIR file in DESCn directory.";  // literally "DESCn"
  }
  if (text.empty()) text = "Unknown error" + numberForm(call.runTimeError);
  if (!cause.empty()) text += "\r\n" + std::string(kCauseIndent) + cause;
  logProblem(door, text);
}

std::string fileReason(int err) {
  return err == 0 ? "unknown error" : err == EAGAIN ? "locked by another program" : std::strerror(err);
}

std::string fileCause(std::string_view path, int err) { return "File " + std::string(path) + ": " + fileReason(err); }

std::string fileCodeCause(std::string_view path, int code) {
  return "File " + std::string(path) + ": " + dosCodeText(code);
}

void logProblem(Door& door, const std::string& text) {
  CallState& call = door.call;
  // With no home directory yet (start-up) this is the root of the current drive.
  std::string path = door.config.homeDir + "\\ERROR.LOG";
  std::string entry;
  if (call.errorLogFresh == 1) {
    entry += std::string(78, '-') + "\r\n";
    entry += call.userName + " had this error(s):  On " + dateText(door.clock) + "  Time = " + timeText(door.clock) + "\r\n";
  }
  entry += text + "\r\n";

  int err = 0;
  if (appendLines(door.fs, path, entry, door.config.shareMode, &err) == 0) {
    call.errorLogFresh = 0;  // only once the heading is really in the log
    return;
  }
  // The log is the trap's own outlet: a failure here is told once, on standard
  // error, and the door carries on rather than trapping again.
  if (!call.errorLogFailureShown) {
    call.errorLogFailureShown = true;
    std::fprintf(stderr, "kestamor: cannot write %s: %s (entry: %s)\n", path.c_str(),
                 err ? std::strerror(err) : "unknown error", text.c_str());
  }
}

}  // namespace kestamor
