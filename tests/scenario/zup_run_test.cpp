// The operator's ZUP.BAT on the real door: what the sysop's console shows
// while it runs, a board's SIGTERM or SIGHUP in the middle of it, a batch
// file that leaves a job behind, and a hang-up signal that comes while the
// caller has stopped reading. Every wait is a marker with a generous
// deadline; a door that waits on for a stuck program or a full line does
// not end within it.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "scenario/real_door_harness.h"
#include "support/door_fixture.h"
#include "support/env_setting.h"

namespace kestamor {
namespace {

namespace fs = std::filesystem;
using test::RealDoor;
using test::rd::kDirListReady;
using test::rd::kMenuReady;
using test::rd::runSteps;
using test::rd::Step;

// CD 1, directory 1, README.TXT tagged, then the protocol and "N" at the
// automatic log-off question.
std::vector<Step> downloadWith(const std::string& protocol, const std::string& lastMarker) {
  return {{"", kMenuReady},
          {"1\r", kDirListReady},
          {"1\r", "README.TXT"},
          {"TA\r", "has been tagged!"},
          {"D", "[D]ownload Files"},
          {"D", "download protocol:"},
          {protocol, "Auto Log Off (y/n)"},
          {"N", lastMarker}};
}

class ZupRunTest : public test::rd::SampleCallTest {
 protected:
  std::unique_ptr<RealDoor> start(const std::string& zupBat) {
    if (!zupBat.empty()) test::rd::writeFile(start_ / "HOME/ZUP.BAT", zupBat);
    auto door = std::make_unique<RealDoor>(start_.string(), line_, std::vector<std::string>{"1"});
    line_.master = -1;  // the harness owns it now
    return door;
  }

  // The processes of this test other than the door itself: what a ZUP.BAT
  // left behind comes back here.
  std::vector<std::string> leftBehind(pid_t door) {
    test::rd::reapEnded();
    std::vector<std::string> left;
    for (const auto& [pid, cmd] : test::rd::children())
      if (pid != door) left.push_back(std::to_string(pid) + " " + cmd);
    return left;
  }

};

TEST_F(ZupRunTest, TheConsoleKeepsTheDoorsScreenWhileZupBatRuns) {
  test::EnvSetting term("TERM", "xterm");
  // Waits for a line from the caller, so the test can look meanwhile.
  auto door = start("echo ZUP-RUNNING\nread answer\necho ZUP-DONE\n");
  ASSERT_TRUE(runSteps(*door, downloadWith("Z", "ZUP-RUNNING")));
  const std::size_t consoleAtStart = door->consoleOutput().rfind("\x1b[?1049h");
  ASSERT_NE(consoleAtStart, std::string::npos) << "no console drawn at all";
  ASSERT_TRUE(door->waitForOnConsole("Zmodem transfer running")) << test::rd::shown(door->consoleOutput());
  EXPECT_NE(door->consoleOutput().find("SAMPLE CALLER"), std::string::npos);
  // The terminal was not given back to the shell's old screen meanwhile.
  EXPECT_EQ(door->consoleOutput().find("\x1b[?1049l", consoleAtStart), std::string::npos)
      << test::rd::shown(door->consoleOutput());
  std::size_t from = door->transcript().size();
  ASSERT_TRUE(door->type("\n"));  // the line is raw: read's line ends at LF
  ASSERT_TRUE(door->waitFor(kDirListReady, RealDoor::kMarkerDeadlineMs, from)) << test::rd::shown(door->transcript());
  ASSERT_TRUE(door->type("MQ"));
  EXPECT_EQ(door->waitExit(RealDoor::kMarkerDeadlineMs), 0);
}

// The board stops the door (SIGTERM) or hangs up (SIGHUP) while a stuck
// ZUP.BAT runs: the batch's whole group goes, its background job too, and
// the call ends as for a lost carrier.
TEST_F(ZupRunTest, AHangUpSignalWhileZupBatRunsEndsItAndTheCall) {
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGHUP");
    if (sig != SIGTERM) prepare();
    auto door = start("echo ZUP-RUNNING\nsleep 300 </dev/null >/dev/null 2>&1 &\nsleep 300\n");
    ASSERT_TRUE(runSteps(*door, downloadWith("Z", "ZUP-RUNNING")));
    ASSERT_EQ(::kill(door->pid(), sig), 0);
    EXPECT_EQ(door->waitExit(RealDoor::kMarkerDeadlineMs), 0) << "exit status (-1: still running)\n"
                                                             << test::rd::shown(door->transcript());
    for (const std::string& p : leftBehind(-1)) ADD_FAILURE() << "left running: " << p;
    // Nothing was charged for a batch that was stopped.
    EXPECT_NE(test::rd::readFile(start_ / "HOME/ERROR.LOG").find("ZUP.BAT ended with code 129, nothing charged"),
              std::string::npos);
    cleanUp();
  }
}

TEST_F(ZupRunTest, WhatZupBatLeavesRunningEndsWithIt) {
  auto door = start("sleep 300 </dev/null >/dev/null 2>&1 &\nexit 0\n");
  ASSERT_TRUE(runSteps(*door, downloadWith("Z", kDirListReady)));
  // The batch has returned and the door goes on; its job did not stay.
  for (const std::string& p : leftBehind(door->pid())) ADD_FAILURE() << "left running: " << p;
  ASSERT_TRUE(door->type("MQ"));
  EXPECT_EQ(door->waitExit(RealDoor::kMarkerDeadlineMs), 0);
}

// A caller who stops reading in the middle of a YModem-G stream, and the
// board's SIGTERM then: the line's buffers are full, so the hang-up's modem
// commands can never go out. The door counts the line as gone and ends at
// once instead of waiting out the stall limit for each of them.
TEST_F(ZupRunTest, AHangUpSignalWithAFullLineEndsTheDoorAtOnce) {
  std::string big(1 << 20, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7) & 0xFF);
  test::rd::writeFile(start_ / "CDS/DISC1/001A/README.TXT", big);
  auto door = start("");
  ASSERT_TRUE(runSteps(*door, downloadWith("G", "Ready to Transmit!  ")));
  std::size_t from = door->transcript().size();
  ASSERT_TRUE(door->type("G"));
  ASSERT_TRUE(door->waitFor(std::string("\x01\x00\xFF", 3), RealDoor::kMarkerDeadlineMs, from))
      << test::rd::shown(door->transcript());
  ASSERT_TRUE(door->type("G"));
  door->stopReadingLine();
  ASSERT_EQ(::kill(door->pid(), SIGTERM), 0);
  EXPECT_EQ(door->waitExit(RealDoor::kMarkerDeadlineMs), 0) << "exit status (-1: still running)";
  // DOOR.SYS went back as for a lost carrier: line 19 holds the minutes
  // spent in the door (the board wrote 45 there).
  std::string doorSys = test::rd::readFile(start_ / "NODE1/DOOR.SYS");
  std::size_t at = 0;
  for (int line = 1; line < 19 && at != std::string::npos; ++line) at = doorSys.find("\r\n", at) + 2;
  std::string used = doorSys.substr(at, doorSys.find("\r\n", at) - at);
  EXPECT_TRUE(used == "0" || used == "1") << used;
}

}  // namespace
}  // namespace kestamor
