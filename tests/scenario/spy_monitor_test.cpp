// The sysop's monitor on the real door run detached, as a board runs it: the
// caller on a pty, no terminal for the door, kestamor-spy in a tmux pane.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/monitor/monitor_protocol.h"
#include "scenario/real_door_harness.h"
#include "support/door_fixture.h"
#include "support/processes.h"
#include "support/tmux_pane.h"

namespace kestamor {
namespace {

namespace fs = std::filesystem;
using test::RealDoor;

std::string inStart(const fs::path& start, const std::string& command) {
  return "cd '" + start.string() + "' && " + command;
}

// A monitor that connects and then never reads a byte.
int connectAndNeverRead(const fs::path& socket) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, socket.c_str(), sizeof a.sun_path - 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int small = 4096;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

class SpyMonitorTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!pane.available()) GTEST_SKIP() << "tmux is not installed";
    start = pane.dir.path() / "start";
    test::Pty line = test::openPty();
    ASSERT_FALSE(line.slave.empty());
    test::rd::sampleStart(start, line.slave);
    socket = start / "HOME" / "RUN" / "NODE1.sock";
    door = std::make_unique<RealDoor>(start.string(), std::move(line), std::vector<std::string>{"1"}, true);
    ASSERT_TRUE(door->started());
    ASSERT_TRUE(door->waitFor("Enter CD number")) << test::rd::shown(door->transcript());
  }
  bool attachSpy() {
    // The pane stays open after the monitor ends, to show what it said.
    return pane.start(inStart(start, std::string("'") + KESTAMOR_SPY_BINARY + "' 1; exec cat"), 80, 26);
  }
  test::TmuxPane pane;
  fs::path start;
  fs::path socket;
  std::unique_ptr<RealDoor> door;
};

TEST_F(SpyMonitorTest, TheSysopWatchesTypesReattachesAndHangsUp) {
  ASSERT_TRUE(fs::exists(socket));
  EXPECT_EQ(fs::status(socket).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  // Without a node: the running nodes.
  test::RunResult list =
      test::runProgram({"/bin/sh", "-c", inStart(start, std::string("exec '") + KESTAMOR_SPY_BINARY + "'")},
                       pane.dir.path() / "list.out");
  EXPECT_EQ(list.status, 0);
  EXPECT_NE(list.out.find("SAMPLE CALLER"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("45"), std::string::npos) << list.out;

  // The local screen as the console would show it, with its status bar.
  ASSERT_TRUE(attachSpy());
  ASSERT_TRUE(pane.shows("Enter CD number: ▒ Then press ENTER")) << pane.screen();
  std::string screen = pane.screen();
  EXPECT_NE(screen.find("1. Sample Shareware Disc"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Alt-[D]os"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Alt-D hangs up"), std::string::npos) << "the monitor's own status line: " << screen;

  // Live: what the caller does shows at once.
  std::size_t mark = door->transcript().size();
  door->type("1\r");
  ASSERT_TRUE(door->waitFor("Enter directory number", RealDoor::kMarkerDeadlineMs, mark));
  ASSERT_TRUE(pane.shows("Enter directory number")) << pane.screen();

  // The monitor killed mid-screen and started again: the screen as it is now.
  pane.tmux({"kill-session", "-t", "door"});
  ASSERT_TRUE(attachSpy());
  ASSERT_TRUE(pane.shows("Enter directory number")) << pane.screen();

  // A monitor that never reads changes nothing for the caller.
  int stuck = connectAndNeverRead(socket);
  ASSERT_GE(stuck, 0);
  for (int i = 0; i < 7; ++i) {  // ends at the CD menu
    mark = door->transcript().size();
    door->type(i % 2 ? "1\r" : "m");
    ASSERT_TRUE(door->waitFor(i % 2 ? "Enter directory number" : "Enter CD number", RealDoor::kMarkerDeadlineMs, mark))
        << i << test::rd::shown(door->transcript());
  }
  ASSERT_TRUE(pane.shows("Enter CD number")) << pane.screen();

  // The sysop's keys are the local keyboard: Alt-D (sent as ESC d) hangs up.
  pane.keys("M-d");
  EXPECT_EQ(door->waitExit(), 0);
  EXPECT_TRUE(pane.shows("the call on this node has ended")) << pane.screen();
  EXPECT_FALSE(fs::exists(socket)) << "the socket goes with the door";
  ::close(stuck);
}

// The monitor socket follows the node: a second door on it ends the first
// (see node_takeover_test) and serves the sysop's monitor in its place.
TEST_F(SpyMonitorTest, ASecondDoorOnTheSameNodeTakesOverItsSocket) {
  test::Pty second = test::openPty();
  ASSERT_FALSE(second.slave.empty());
  fs::remove(start / "dosdevices" / "com1");
  fs::create_symlink(second.slave, start / "dosdevices" / "com1");
  RealDoor other(start.string(), std::move(second), {"1"}, true);
  EXPECT_EQ(door->waitExit(), 0) << "the first door is hung up";
  ASSERT_TRUE(other.waitFor("Enter CD number")) << test::rd::shown(other.transcript());
  ASSERT_TRUE(attachSpy());
  ASSERT_TRUE(pane.shows("Enter CD number")) << pane.screen();
  std::size_t mark = other.transcript().size();
  other.type("1\r");
  EXPECT_TRUE(other.waitFor("Enter directory number", RealDoor::kMarkerDeadlineMs, mark));
  EXPECT_TRUE(pane.shows("Enter directory number")) << pane.screen();
}

// A socket in the node's place that another user's process serves (someone
// who could write in RUN put it there): kestamor-spy shows nothing it says
// and sends it no key.
TEST(SpyTrustTest, ASocketServedByAnotherUserIsNeitherListedNorAttached) {
  if (::geteuid() != 0) GTEST_SKIP() << "serving a socket as another user needs root";
  test::TempDir dir;
  const fs::path start = dir.path() / "start";
  test::copySampleStart(start);
  fs::create_directories(start / "HOME" / "RUN");
  const fs::path socket = start / "HOME" / "RUN" / "NODE1.sock";
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, socket.c_str(), sizeof a.sun_path - 1);
  int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  const std::string info = monitor::frame(monitor::kInfo, "INTRUDER\t1\t45");
  pid_t server = ::fork();
  ASSERT_GE(server, 0);
  if (server == 0) {
    // The peer's credentials are those of whoever listens.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0 || ::listen(listener, 4) != 0) ::_exit(1);
    for (;;) {
      int c = ::accept(listener, nullptr, nullptr);
      if (c < 0) continue;
      [[maybe_unused]] ssize_t n = ::send(c, info.data(), info.size(), MSG_NOSIGNAL);
      char buf[256];
      while (::read(c, buf, sizeof buf) > 0) {
      }
      ::close(c);
    }
  }
  ::close(listener);
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } reaper{server};
  const std::string spy = std::string("'") + KESTAMOR_SPY_BINARY + "'";
  // Wait until the socket listens (the spy would else find no door at all).
  ASSERT_TRUE(test::waitUntil([&] {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return up;
  }));

  test::RunResult list = test::runProgram({"/bin/sh", "-c", inStart(start, "exec " + spy + " 2>&1")},
                                          dir.path() / "list.out");
  EXPECT_EQ(list.status, 0);
  EXPECT_EQ(list.out.find("INTRUDER"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("NODE1.sock left alone: it is served by user 65534"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("No door is running detached on any node."), std::string::npos) << list.out;

  test::RunResult attach = test::runProgram({"/bin/sh", "-c", inStart(start, "exec " + spy + " 1 2>&1")},
                                            dir.path() / "attach.out");
  EXPECT_EQ(attach.status, 1);
  EXPECT_NE(attach.out.find("NODE1.sock is not to be trusted: it is served by user 65534"), std::string::npos)
      << attach.out;
}

}  // namespace
}  // namespace kestamor
