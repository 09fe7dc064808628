#include "core/operator_shell.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/line_test_util.h"
#include "platform/line/serial_port.h"
#include "support/door_fixture.h"
#include "support/env_setting.h"

namespace kestamor {
namespace {

// A console whose keyboard is a real terminal (the slave of a pty).
class PtyConsole final : public Console {
 public:
  explicit PtyConsole(int fd) : fd_(fd) {}
  int pollFd() const override { return suspended ? -1 : fd_; }
  std::string readKey(std::int64_t) override { return {}; }
  bool keyPending() const override { return false; }
  std::int64_t keyDeadlineMs() const override { return kNoDeadline; }
  void render(const ScreenModel&) override {}
  void suspend() override {
    suspended = true;
    ++suspends;
  }
  void resume() override {
    suspended = false;
    ++resumes;
  }
  bool suspended = false;
  int suspends = 0, resumes = 0;

 private:
  int fd_;
};

TEST(OperatorShellTest, ShellRunsOnTheConsoleAndItsSignalsSpareTheDoor) {
  test::Pty pty = test::openPty();
  ASSERT_FALSE(pty.slave.empty());
  int slave = ::open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  PtyConsole console(slave);
  test::FakeClock clock;
  auto line = std::make_unique<test::FakeLine>();
  test::FakeLine* caller = line.get();
  test::FakeConsole unused;
  test::Script script(clock, *caller, unused);  // never waited on here
  Door door(console, clock, script, "/");
  door.attachLine(std::move(line));
  caller->incoming.push_back('Q');  // typed by the caller while the shell runs

  test::EnvSetting env("SHELL", "/bin/sh");
  // The operator presses Ctrl-C and Ctrl-Z (as signals to the door's group),
  // then leaves. The door must be neither killed nor stopped.
  ASSERT_TRUE(test::writeAll(pty.master, "kill -INT $PPID; kill -QUIT $PPID; kill -TSTP $PPID; echo DONE; exit\n"));
  operatorShell(door, "Sam", false);

  EXPECT_EQ(console.suspends, 1);
  EXPECT_EQ(console.resumes, 1);
  std::string seen = test::readWaiting(pty.master);
  EXPECT_NE(seen.find("Type EXIT to return\r\n"), std::string::npos) << seen;  // said again on the terminal
  EXPECT_NE(seen.find("DONE"), std::string::npos) << seen;
  EXPECT_EQ(door.term.screen.rowText(1).substr(0, 19), "Type EXIT to return");
  EXPECT_EQ(caller->incoming.size(), 1u);  // left for the CD menu
  EXPECT_TRUE(caller->sent.ends_with("\x1b[23;1f" + std::string(78, ' ')));
  ::close(slave);
  ::close(pty.master);
}

// The caller's line on the console's own terminal, reached through
// dosdevices/com1 -> /dev/tty (the board's pty as the door's controlling
// terminal) or by the terminal's name: the shell is refused either way. Runs
// in a child process whose controlling terminal is the pty.
TEST(OperatorShellTest, NoShellWhenTheConsoleIsTheCallersLine) {
  test::TempDir dir;
  std::filesystem::create_symlink("/dev/tty", dir.path() / "com1");
  const std::string mark = (dir.path() / "shell-ran").string();
  dir.write("shell.sh", "#!/bin/sh\ntouch '" + mark + "'\n");
  std::filesystem::permissions(dir.path() / "shell.sh", std::filesystem::perms::owner_all);
  test::EnvSetting env("SHELL", (dir.path() / "shell.sh").string());
  for (bool throughDevTty : {true, false}) {
    SCOPED_TRACE(throughDevTty ? "through /dev/tty" : "by name");
    test::Pty pty = test::openPty();
    ASSERT_FALSE(pty.slave.empty());
    const std::string device = throughDevTty ? (dir.path() / "com1").string() : pty.slave;
    pid_t pid = ::fork();
    if (pid == 0) {
      ::setsid();
      int slave = ::open(pty.slave.c_str(), O_RDWR | O_CLOEXEC);  // the controlling terminal
      if (slave < 0) ::_exit(100);
      PtyConsole console(slave);
      test::FakeClock clock;
      test::FakeLine unusedLine;
      test::FakeConsole unusedConsole;
      test::Script script(clock, unusedLine, unusedConsole);
      Door door(console, clock, script, "/");
      door.config.homeDir = dir.str();
      std::string error;
      std::unique_ptr<Line> line = openTtyLine(device, &error);
      if (!line) ::_exit(101);
      door.attachLine(std::move(line));
      operatorShell(door, "Sam", false);
      ::_exit(console.suspends == 0 ? 0 : 102);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(std::filesystem::exists(mark));
    std::string log = dir.read("ERROR.LOG");
    EXPECT_NE(log.find("Operator shell not run: the caller's line is "), std::string::npos) << log;
    std::filesystem::remove(dir.path() / "ERROR.LOG");
    ::close(pty.master);
  }
}

TEST(OperatorShellTest, NoTerminalNoShell) {
  test::DoorFixture f;
  f.door->config.homeDir = f.dir.str();
  operatorShell(*f.door, "Sam", false);
  EXPECT_EQ(f.console.suspends, 0);
  EXPECT_NE(f.dir.read("ERROR.LOG").find("Operator shell not run: the console is not a terminal"), std::string::npos);
}

}  // namespace
}  // namespace kestamor
