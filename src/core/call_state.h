#pragma once
// The caller and what remains to the caller.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/fs/file_identity.h"

namespace kestamor {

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
  std::string boardMinutesLeft;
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
  std::string exitReason;  // "" normal, "E" board event, "9" idle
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
  std::int16_t resultCode = 0;
  std::int16_t actionResult = 0;
  int runTimeError = 0;  // number of the failure being handled (error log)
  bool errorLogFailureShown = false;  // an unwritable ERROR.LOG is said once
};

}  // namespace kestamor
