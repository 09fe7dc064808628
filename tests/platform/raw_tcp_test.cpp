// A TCP socket on standard input speaks telnet unless the board says it is
// a raw stream.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/line_test_util.h"
#include "platform/line/serial_port.h"
#include "support/door_fixture.h"

namespace kestamor {
namespace {

TEST(RawTcpTest, ATcpSocketOnStandardInputIsTelnetUnlessSaidRaw) {
  struct Case {
    const char* name;
    TelnetMode mode;
    std::string typed;     // what the caller's side sends after "go"
    std::string echoed;    // the door's line reads the typed bytes and sends them back
  } cases[] = {
      {"telnet by default", TelnetMode::kAuto, "\xFF\xFF\xFF\xFB\x01" "A", "\xFF\xFF" "A"},
      {"a raw stream", TelnetMode::kOff, "\xFF\xFF\xFF\xFB\x01" "A", "\xFF\xFF\xFF\xFB\x01" "A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir start;
    std::filesystem::create_directories(start.path() / "dosdevices");
    // The com1 link to /dev/stdin makes port 1 open the descriptors the child inherits, so the
    // socket placed on 0 and 1 below becomes the door's line.
    std::filesystem::create_symlink("/dev/stdin", start.path() / "dosdevices" / "com1");
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    // The address was bound with port 0, so the kernel chose a free port; it is read back here for
    // the connect.
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    int caller = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(caller, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    int board = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(board, 0);
    ::close(listener);

    // In telnet mode the six typed bytes shrink by four: FF FF becomes one FF, and FF FB 01 is a
    // command that vanishes. The door reads FF 'A', and its FF is doubled on the way out, which
    // gives the three bytes of echoed. Raw, all six pass both ways.
    const std::size_t want = c.typed.size() - (c.mode == TelnetMode::kAuto ? 4 : 0);
    pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(board, 0);
      ::dup2(board, 1);
      DosFs fs(start.str());
      std::string error;
      std::unique_ptr<Line> line = openPort(fs, 1, 0, false, &error, c.mode);
      // Exit code 10 means the port did not open, 11 below that fewer bytes than wanted came in.
      if (!line) ::_exit(10);
      line->setCarrierWatch(2);
      line->transmit("go");
      std::string got = test::lineRead(*line, want);
      line->transmit(got);
      line->drain();
      line->closePort();
      ::_exit(got.size() == want ? 0 : 11);
    }
    ::close(board);
    // "go" shows that the child has its line open before the caller types.
    EXPECT_EQ(test::readFor(caller, 2), "go");
    ASSERT_TRUE(test::writeAll(caller, c.typed));
    EXPECT_EQ(test::readFor(caller, c.echoed.size()), c.echoed);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ::close(caller);
  }
}

}  // namespace
}  // namespace kestamor
