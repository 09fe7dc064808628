// Telling the caller's line and the sysop's terminal apart by the device
// each descriptor reaches, however it was opened.
#include "platform/os/device_identity.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/line_test_util.h"
#include "support/door_fixture.h"

namespace kestamor {
namespace {

const char* nameOf(SameDevice s) { return s == SameDevice::yes ? "yes" : s == SameDevice::no ? "no" : "unsure"; }

int openSlave(const test::Pty& pty) { return ::open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC); }

// Runs fn in a child process that has pty's slave as its controlling
// terminal (a session of its own, the slave opened without O_NOCTTY), as a
// board gives the door the caller's pty. fn's result is the child's exit
// status: 0 for success, a small number saying which check failed.
int inSessionOf(const test::Pty& pty, const std::function<int(int slave)>& fn) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    int slave = ::open(pty.slave.c_str(), O_RDWR);
    if (slave < 0) ::_exit(100);
    ::_exit(fn(slave));
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

struct Fds {
  std::vector<int> owned;
  int keep(int fd) {
    owned.push_back(fd);
    return fd;
  }
  ~Fds() {
    for (int fd : owned)
      if (fd >= 0) ::close(fd);
  }
};

TEST(DeviceIdentityTest, DescriptorsAreComparedByTheDeviceTheyReach) {
  test::Pty a = test::openPty(), b = test::openPty();
  ASSERT_FALSE(a.slave.empty());
  ASSERT_FALSE(b.slave.empty());
  Fds fds;
  test::TempDir dir;
  std::filesystem::create_symlink(a.slave, dir.path() / "com1");
  int sockets[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
  fds.keep(sockets[0]);
  fds.keep(sockets[1]);
  int pipeFds[2];
  ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
  fds.keep(pipeFds[0]);
  fds.keep(pipeFds[1]);
  // A number no descriptor has (a closed one would be reused by the opens below).
  const int closed = 987;
  ASSERT_LT(::fcntl(closed, F_GETFD), 0);

  struct Case {
    const char* name;
    int x, y;
    SameDevice expected;
  } cases[] = {
      {"two opens of one pty", fds.keep(openSlave(a)), fds.keep(openSlave(a)), SameDevice::yes},
      {"through a link", fds.keep(openSlave(a)),
       fds.keep(::open((dir.path() / "com1").c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)), SameDevice::yes},
      {"two ptys", fds.keep(openSlave(a)), fds.keep(openSlave(b)), SameDevice::no},
      {"a socket and its copy", sockets[0], fds.keep(::fcntl(sockets[0], F_DUPFD_CLOEXEC, 3)), SameDevice::yes},
      {"the two ends of a socket pair", sockets[0], sockets[1], SameDevice::no},
      {"the two ends of one pipe", pipeFds[0], pipeFds[1], SameDevice::yes},
      {"a pty and a pipe", fds.keep(openSlave(a)), pipeFds[0], SameDevice::no},
      {"a descriptor that is not open", fds.keep(openSlave(a)), closed, SameDevice::no},
      {"the same device files elsewhere", fds.keep(::open("/dev/null", O_RDONLY | O_CLOEXEC)),
       fds.keep(::open("/dev/null", O_WRONLY | O_CLOEXEC)), SameDevice::yes},
  };
  for (const Case& c : cases) {
    ASSERT_GE(c.x, 0) << c.name;
    ASSERT_GE(c.y, 0) << c.name;
    EXPECT_STREQ(nameOf(sameDevice(c.x, c.y)), nameOf(c.expected)) << c.name;
  }
  ::close(a.master);
  ::close(b.master);
}

TEST(DeviceIdentityTest, DevTtyIsTheControllingTerminalItStandsFor) {
  test::Pty pty = test::openPty(), other = test::openPty();
  ASSERT_FALSE(pty.slave.empty());
  ASSERT_FALSE(other.slave.empty());
  test::TempDir dir;
  // The board's link to /dev/tty, as in dosdevices/com1 -> /dev/tty.
  std::filesystem::create_symlink("/dev/tty", dir.path() / "com1");
  const std::string link = (dir.path() / "com1").string();
  const std::string otherSlave = other.slave;
  int status = inSessionOf(pty, [&](int slave) {
    int viaLink = ::open(link.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    int elsewhere = ::open(otherSlave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (viaLink < 0 || elsewhere < 0) return 1;
    if (sameDevice(viaLink, slave) != SameDevice::yes) return 2;
    if (isControllingTerminal(viaLink) != SameDevice::yes) return 3;
    if (isControllingTerminal(slave) != SameDevice::yes) return 4;
    if (isControllingTerminal(elsewhere) != SameDevice::no) return 5;
    const int terminal[] = {slave, slave};
    const int line[] = {viaLink};
    std::string why;
    if (certainlyNotTheLine(terminal, line, &why)) return 6;
    if (why != "the caller's line is the controlling terminal") return 7;
    // The sysop on another terminal: a console there is safe.
    const int separate[] = {elsewhere, elsewhere};
    const int lineOnSlave[] = {slave};
    if (certainlyNotTheLine(separate, lineOnSlave, &why)) return 8;  // the line is the controlling terminal
    if (!certainlyNotTheLine(lineOnSlave, std::span<const int>(), &why)) return 9;
    return 0;
  });
  EXPECT_EQ(status, 0) << "the check numbered " << status << " in the child failed";
  ::close(pty.master);
  ::close(other.master);
}

TEST(DeviceIdentityTest, ALineOnAnotherTerminalLeavesTheConsoleAlone) {
  test::Pty console = test::openPty(), caller = test::openPty();
  ASSERT_FALSE(console.slave.empty());
  ASSERT_FALSE(caller.slave.empty());
  const std::string callerSlave = caller.slave;
  int status = inSessionOf(console, [&](int slave) {
    int line = ::open(callerSlave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (line < 0) return 1;
    const int terminal[] = {slave, slave};
    const int lineFds[] = {line, -1};
    std::string why;
    if (!certainlyNotTheLine(terminal, lineFds, &why)) return 2;
    // The same terminal on both sides is refused, by device.
    const int same[] = {::open(("/proc/self/fd/" + std::to_string(slave)).c_str(), O_RDWR | O_NOCTTY)};
    if (certainlyNotTheLine(terminal, same, &why)) return 3;
    return 0;
  });
  EXPECT_EQ(status, 0) << "the check numbered " << status << " in the child failed";
  ::close(console.master);
  ::close(caller.master);
}

}  // namespace
}  // namespace kestamor
