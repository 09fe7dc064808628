// The built door on a real pty, started the way a board starts it, with a
// copy of the sample start directory whose COM1 is the pty.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/line_test_util.h"
#include "scenario/real_door_harness.h"
#include "support/door_fixture.h"
#include "support/sample_start.h"

namespace kestamor {
namespace {

namespace fs = std::filesystem;
using test::monoMs;

// The door as a child process on the start directory, its output on a pipe.
struct DoorProcess {
  pid_t pid = -1;
  int output = -1;

  DoorProcess(const std::string& dir, const std::vector<std::string>& args) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      ::dup2(fds[1], 1);
      ::dup2(fds[1], 2);
      int devNull = ::open("/dev/null", O_RDONLY);
      ::dup2(devNull, 0);
      if (::chdir(dir.c_str()) != 0) ::_exit(126);
      std::vector<std::string> words = args;
      std::vector<char*> argv{const_cast<char*>(KESTAMOR_BINARY)};
      for (auto& w : words) argv.push_back(w.data());
      argv.push_back(nullptr);
      ::execv(KESTAMOR_BINARY, argv.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    output = fds[0];
  }
  // Waits (bounded) for the door to end: its output pipe closes, then it is
  // reaped. The exit status, or -1 when it did not end in time.
  int waitForExit(int deadlineMs) {
    std::int64_t end = monoMs() + deadlineMs;
    char buf[4096];
    for (;;) {
      std::int64_t left = end - monoMs();
      if (left <= 0) return -1;
      pollfd p{output, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      ssize_t n = ::read(output, buf, sizeof buf);
      if (n > 0) {
        log.append(buf, static_cast<std::size_t>(n));
        continue;
      }
      break;
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  ~DoorProcess() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    if (output >= 0) ::close(output);
  }
  std::string log;
};

// Reads the pty until the marker has arrived or the deadline has passed.
std::string readUntil(int fd, const std::string& marker, int deadlineMs) {
  std::string got;
  std::int64_t end = monoMs() + deadlineMs;
  while (got.find(marker) == std::string::npos) {
    std::int64_t left = end - monoMs();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buf[4096];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

// The marker of the CD number field, the last thing the menu sends before it
// waits for keys.
const std::string kAtTheField = "\x1b[21;23f\xB1\x1b[21;23f\x1b[1;37m";

// The sample start directory, copied, with COM1 leading to the pty.
void sampleStartDirectory(const fs::path& to, const std::string& com1) {
  test::copySampleStart(to);
  fs::remove(to / "dosdevices" / "com1");
  fs::create_symlink(com1, to / "dosdevices" / "com1");
}

TEST(RealDoorTest, CallerOnAPtyGetsTheCdMenuAndQuitsWithExitCodeZero) {
  test::TempDir dir;
  test::Pty pty = test::openPty();
  ASSERT_FALSE(pty.slave.empty());
  sampleStartDirectory(dir.path() / "start", pty.slave);
  const std::string start = (dir.path() / "start").string();
  std::string doorSysBefore = dir.read("start/NODE1/DOOR.SYS");

  DoorProcess door(start, {"1"});
  ASSERT_GT(door.pid, 0);
  // The menu, then the marker at the CD number and the cursor on it.
  std::string screen = readUntil(pty.master, kAtTheField, test::kDeadlineMs);
  EXPECT_NE(screen.find("Please Select a CD to view!"), std::string::npos) << door.log;
  EXPECT_NE(screen.find("\x1b[13;6f\x1b[0;34m\xBA  1. \x1b[0;37mSample Shareware Disc"), std::string::npos);
  EXPECT_NE(screen.find("\x1b[11;12f\x1b[1;34mPage 1"), std::string::npos);

  // The caller's digit comes back at the field; three CDs have no page 2.
  ASSERT_TRUE(test::writeAll(pty.master, "B2"));
  std::string echo = readUntil(pty.master, "\x1b[21;23f\x1b[1;37m2", test::kDeadlineMs);
  EXPECT_TRUE(echo.ends_with("\x1b[21;23f\x1b[1;37m2"));
  EXPECT_EQ(echo.find("Page 2"), std::string::npos);

  ASSERT_TRUE(test::writeAll(pty.master, "Q"));
  std::string end = readUntil(pty.master, "\x1b[1;1f", test::kDeadlineMs);
  EXPECT_NE(end.find("\x1b[2J\x1b[1;1f"), std::string::npos);
  EXPECT_EQ(door.waitForExit(test::kDeadlineMs), 0) << door.log;
  // The board gets its drop file back with the minutes used.
  EXPECT_NE(dir.read("start/NODE1/DOOR.SYS"), doorSysBefore);
  ::close(pty.master);
}

TEST(RealDoorTest, CarrierLossOnThePtyEndsTheDoorWithExitCodeZero) {
  test::TempDir dir;
  test::Pty pty = test::openPty();
  ASSERT_FALSE(pty.slave.empty());
  sampleStartDirectory(dir.path() / "start", pty.slave);
  std::string doorSysBefore = dir.read("start/NODE1/DOOR.SYS");

  DoorProcess door((dir.path() / "start").string(), {"1"});
  ASSERT_GT(door.pid, 0);
  std::string screen = readUntil(pty.master, kAtTheField, test::kDeadlineMs);
  ASSERT_NE(screen.find("Please Select a CD to view!"), std::string::npos) << door.log;
  ::close(pty.master);  // the caller's side goes away
  EXPECT_EQ(door.waitForExit(test::kDeadlineMs), 0) << door.log;
  // The board reads DOOR.SYS after the door: it holds the minutes spent.
  std::string after = dir.read("start/NODE1/DOOR.SYS");
  std::string minutes = test::rd::lineOf(after, 19);
  EXPECT_FALSE(minutes.empty());
  EXPECT_EQ(minutes.find_first_not_of("0123456789"), std::string::npos);
  EXPECT_EQ(after, test::rd::withLines(doorSysBefore, {{19, minutes}}));
}

// A call killed while its work copies were out (SIGKILL: nothing of the
// door ran after it) left them in WORK1; the next call on node 1 removes
// them, and the decoder's folder, before the caller sees the menu, and
// leaves what is not the door's.
TEST(RealDoorTest, ACallStartsWithWhatAKilledCallLeftInItsWorkDirectoryGone) {
  test::TempDir dir;
  test::Pty pty = test::openPty();
  ASSERT_FALSE(pty.slave.empty());
  sampleStartDirectory(dir.path() / "start", pty.slave);
  dir.write("start/HOME/WORK1/GAME.ZIP", std::string(100000, 'g'));
  dir.write("start/HOME/WORK1/ZUP.BAT", "sz $3\n");
  dir.write("start/HOME/WORK1/.unpack-Xy12Ab/archive", "a copy for the decoder");
  dir.write("start/HOME/WORK1/.kestamor-work", "GAME.ZIP\nZUP.BAT\n");
  dir.write("start/HOME/WORK1/SYSOP.TXT", "the sysop's own");
  const std::string sysopZup = dir.read("start/HOME/ZUP.BAT");

  DoorProcess door((dir.path() / "start").string(), {"1"});
  ASSERT_GT(door.pid, 0);
  std::string screen = readUntil(pty.master, kAtTheField, test::kDeadlineMs);
  ASSERT_NE(screen.find("Please Select a CD to view!"), std::string::npos) << door.log;
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.path() / "start" / "HOME" / "WORK1"))
    left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"SYSOP.TXT"});
  EXPECT_EQ(dir.read("start/HOME/ZUP.BAT"), sysopZup);
  ASSERT_TRUE(test::writeAll(pty.master, "Q"));
  EXPECT_EQ(door.waitForExit(test::kDeadlineMs), 0) << door.log;
  ::close(pty.master);
}

}  // namespace
}  // namespace kestamor
