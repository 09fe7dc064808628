#pragma once
// The settings read once at start-up and never changed afterwards.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kestamor {

struct DoorConfig {
  std::array<std::string, 101> dropDirs{};  // entries 1..100 (DOOR.CFG lines)
  std::int16_t nodeLine = 0;
  bool portGiven = false;
  std::int16_t portOverride = 0;
  std::int16_t irqOverride = 0;
  bool localRequested = false;
  bool shareMode = false;
  std::string timeLimitText;
  std::string downloadLimitK;
  std::string homeDir;
  std::int16_t activityLog = 1;
  std::int16_t idleLimit = 0;
  std::string localWorkDir;
  std::int16_t fossilMode = 0;
  std::int16_t descMode = 0;
  std::string sysopLevel;
  std::vector<std::string> cdLines = std::vector<std::string>(2001);  // entries 1..2000
  std::int16_t cdCount = 0;
  // From the door's options (command line or environment): the caller's
  // terminal speaks UTF-8; a TCP socket is a raw stream rather than telnet.
  bool utf8Caller = false;
  bool rawTcp = false;
  // The line is a TCP stream to this HOST:PORT, opened by the door (empty:
  // the board's line), telnet only when asked.
  std::string connectTo;
  bool connectTelnet = false;
  // The transfer protocols offered (upper-case letters of X, Y, G, Z);
  // empty: all of them.
  std::string protocols;
};

}  // namespace kestamor
