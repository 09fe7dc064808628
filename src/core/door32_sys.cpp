#include "core/door32_sys.h"

#include <array>

#include "core/config_files.h"
#include "core/door.h"
#include "core/read_text_file.h"

namespace kestamor {
namespace {

int commType(const std::string& text) {
  if (text.size() == 1 && text[0] >= '0' && text[0] <= '2') return text[0] - '0';
  return 99;
}

}  // namespace

bool door32OnStdio(std::string_view handle) { return handle == "-1"; }

std::string door32SysPath(const Door& door) {
  return dropDirFor(door.config, door.config.nodeLine) + "\\DOOR32.SYS";
}

void readDoor32Sys(Door& door, bool alone) {
  std::array<std::string, 12> line{};  // entries 1..11
  readTextFile(door, door32SysPath(door), [&](const NextLine& next) {
    std::string text;
    for (std::size_t n = 1; n < line.size() && next(text); ++n) line[n] = cleanLine(text);
  });
  CallState& call = door.call;
  DoorConfig& config = door.config;

  // The line. Only 0, 1 and 2 are comm types: anything else (no number at
  // all, an empty line, a number that would wrap to one of them) is an
  // unknown one, so that it can pass neither for a local call nor for a line.
  call.door32CommText = line[1];
  call.door32CommType = commType(line[1]);
  call.door32Handle = line[2];
  call.lineSpeed = line[3];
  bool wasLocal = call.local;
  // Comm type 0 is a local logon, unless the handle is -1: a board that
  // runs the door on its standard input and output writes 0 and -1 for it.
  call.local = (call.door32CommType == 0 && !door32OnStdio(call.door32Handle)) || config.localRequested;
  if (!call.local && call.port == 0) call.port = 1;  // the port number ZUP.BAT is given

  if (!alone) {
    if (call.local) {
      call.filesAvailable = 9999;
      call.bytesAvailable = "99999000";
    } else if (wasLocal) {
      // DOOR.SYS said local, DOOR32.SYS names a caller's line: the caller
      // gets DOOR.SYS's allowances, not the unlimited ones of a local call.
      const auto& sys = call.doorSysLines;
      call.filesAvailable = lineValue(sys[46]);
      call.bytesAvailable = (cleanLine(config.downloadLimitK).empty() ? cleanLine(sys[31]) : config.downloadLimitK) + "000";
      if (sys[26] == "1") {
        call.filesAvailable = 9999;
        call.bytesAvailable = "99999000";
      }
    }
    return;
  }

  // Alone: the caller as well. Nothing goes back to the board.
  call.doorSysRead = false;
  call.userInfoRead = false;
  call.userName = line[6].empty() ? line[7] : line[6];
  call.securityLevel = line[8];
  call.ansiColour = lineValue(line[10]) >= 1;
  call.nodeNumber = line[11];
  // No allowance from the board: the door's own, else none.
  call.filesAvailable = 9999;
  call.bytesAvailable = (cleanLine(config.downloadLimitK).empty() ? std::string("99999") : config.downloadLimitK) + "000";
  if (line[5] == "1" || call.local) {  // user record 1 is the sysop
    call.filesAvailable = 9999;
    call.bytesAvailable = "99999000";
  }
  std::string limit = cleanLine(config.timeLimitText).empty() ? line[9] : config.timeLimitText;
  call.minutesLeftText = limit;
  call.timeLimit = lineValue(limit);
  call.minutesLeft = call.timeLimit;
}

}  // namespace kestamor
