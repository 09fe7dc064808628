#pragma once
// The caller and what remains to the caller.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/fs/file_identity.h"

namespace kestamor {

// What the last action on a file came to, for the screen that asked for it:
// a page or a search hit goes back to its action line after a refusal, and
// a directory list goes back to the CD menu after a download from a search.
enum class ActionResult : std::int16_t {
  none = 0,
  refused = 3,      // a tag or request refused, its notice shown
  added = 4,        // the file tagged or requested, its notice shown
  downloaded = 11,  // a download ran from a search
};

// Why the minute tick ended the call, for the exit's last words; the letters
// are the door's own of old.
enum class ExitReason : char {
  none = 0,          // the caller left, or the time ran out
  boardEvent = 'E',  // the board's event is due: "Sorry... an EVENT is about to happen!"
  idle = '9',        // the caller was idle too long: the inactivity hang-up
};

// The idle count a minute tick starts from when the caller was busy all of
// that minute (in a transfer): the tick's own count brings it to 0.
inline constexpr std::int16_t kBusyMinute = -1;

struct CallState {
  bool local = false;
  std::int16_t port = 0;
  std::int16_t irq = 0;
  std::int16_t doorSysPort = 0;
  std::string doorSysPath;
  bool doorSysRead = false;
  std::array<std::string, 53> doorSysLines{};   // entries 1..52
  std::string doorSysBytes;  // the whole file as read: what the rewrite keeps
  bool userInfoRead = false;
  std::array<std::string, 19> userInfoLines{};  // entries 1..18
  std::string userInfoBytes;
  // The files as they were when read: one the board has since replaced or
  // rewritten (for a newer call on the node) gets nothing back.
  std::optional<FileIdentity> doorSysIdentity;
  std::optional<FileIdentity> userInfoIdentity;
  bool dropFilesWritten = false;  // the board's files are written back once
  std::string userName;
  std::string nodeNumber;
  std::string lineSpeed;
  std::string securityLevel;
  std::string sysopName;
  std::string eventTime;
  bool ansiColour = false;
  std::int64_t filesAvailable = 0;
  std::string bytesAvailable;
  std::int16_t timeLimit = 0;
  std::int16_t minutesLeft = 0;
  std::string minutesLeftText;
  std::int16_t elapsedMinutes = 0;
  std::int16_t idleMinutes = 0;
  std::int16_t errorCount = 0;
  std::int16_t errorCountAtLastTick = 0;
  std::string errorText;
  ExitReason exitReason = ExitReason::none;
  std::int16_t autoLogoff = 0;
  std::int16_t activityLogFresh = 1;
  std::int16_t requestLogFresh = 1;
  std::int16_t errorLogFresh = 1;
  std::string hangupExtra;
  // The line DOOR32.SYS names: its comm type (-1: no DOOR32.SYS; 0 local,
  // 1 a tty, 2 a telnet socket, 99 anything else, whose text is kept for the
  // log) and the inherited descriptor, as written ("-1": the caller is on
  // standard input and output).
  int door32CommType = -1;
  std::string door32CommText;
  std::string door32Handle;
  std::string workDir;
  std::int16_t searching = 0;
  ActionResult actionResult = ActionResult::none;
  int runTimeError = 0;  // number of the failure being handled (error log)
  bool errorLogFailureShown = false;  // an unwritable ERROR.LOG is said once
};

}  // namespace kestamor
