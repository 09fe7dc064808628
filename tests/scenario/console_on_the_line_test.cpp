// A board that hands the door its caller on the door's own controlling
// terminal (dosdevices/com1 -> /dev/tty): the sysop's console must not open
// there, or the caller would see the sysop's screen and could reach the
// operator's shell with Alt-D.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "scenario/real_door_harness.h"
#include "support/door_fixture.h"
#include "support/env_setting.h"

namespace kestamor {
namespace {

namespace fs = std::filesystem;
using test::RealDoor;

using test::rd::kMenuReady;

TEST(ConsoleOnTheLineTest, ALineThatIsTheControllingTerminalGetsNoConsoleAndNoShell) {
  test::TempDir dir;
  const fs::path start = dir.path() / "start";
  test::rd::sampleStart(start, "/dev/tty");
  // A shell that would leave a mark if a caller ever got it.
  const fs::path mark = dir.path() / "shell-ran";
  test::rd::writeFile(dir.path() / "shell.sh", "#!/bin/sh\ntouch '" + mark.string() + "'\n");
  fs::permissions(dir.path() / "shell.sh", fs::perms::owner_all);
  test::EnvSetting term("TERM", "xterm");  // a terminal the console could draw on
  test::EnvSetting shell("SHELL", (dir.path() / "shell.sh").string());

  test::Pty unused = test::openPty();  // the harness's own line; this door's caller is on its terminal
  ASSERT_FALSE(unused.slave.empty());
  RealDoor door(start.string(), unused, {"1"});
  ASSERT_TRUE(door.started());
  // The caller sees the CD menu on the terminal that is the line...
  ASSERT_TRUE(door.waitForOnConsole(kMenuReady)) << test::rd::shown(door.consoleOutput());
  // ... and nothing of the sysop's screen: no alternate screen, no status
  // bar (drawn only on the local screen).
  EXPECT_EQ(door.consoleOutput().find("\x1b[?1049h"), std::string::npos) << test::rd::shown(door.consoleOutput());
  EXPECT_EQ(door.consoleOutput().find("Alt-[D]os"), std::string::npos) << test::rd::shown(door.consoleOutput());

  // The caller's Alt-D (ESC d) is a caller's key like any other: ESC
  // leaves the door, no shell starts.
  ASSERT_TRUE(door.typeOnConsole("\x1b" "d" "Q"));
  EXPECT_EQ(door.waitExit(RealDoor::kMarkerDeadlineMs), 0) << test::rd::shown(door.consoleOutput());
  EXPECT_FALSE(fs::exists(mark));
  EXPECT_EQ(test::rd::readFile(start / "HOME" / "ERROR.LOG").find("Operator shell"), std::string::npos);
}

}  // namespace
}  // namespace kestamor
