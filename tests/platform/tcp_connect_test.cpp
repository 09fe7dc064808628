// The line the door opens itself to a board that listens for it.
#include "platform/line/tcp_connect.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "platform/line_test_util.h"

namespace kestamor {
namespace {

// A listening socket on 127.0.0.1 and a free port.
struct Listener {
  Listener() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // Port 0, left by the zeroed addr, lets the kernel pick a free one, and getsockname reads the
    // choice back. If a call in the chain fails, port stays 0, which a test can assert on before
    // connecting.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 1) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
      port = ntohs(addr.sin_port);
  }
  ~Listener() { close(); }
  // Resetting fd lets a test close early: the destructor calls this again and must not close a
  // number the process may have reused by then.
  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  std::string where() const { return "127.0.0.1:" + std::to_string(port); }
  int fd = -1;
  int port = 0;
};

TEST(TcpConnectTest, HostAndPort) {
  struct Case {
    const char* text;
    std::string host, port;  // empty host: refused
  } cases[] = {
      {"127.0.0.1:4000", "127.0.0.1", "4000"},
      {"localhost:1", "localhost", "1"},
      {"[::1]:65535", "::1", "65535"},
      {"h:007", "h", "7"},
      {"127.0.0.1", "", ""},
      {"127.0.0.1:", "", ""},
      {":4000", "", ""},
      {"h:0", "", ""},
      {"h:65536", "", ""},
      {"h:123456", "", ""},
      {"h:-1", "", ""},
      {"h:4x", "", ""},
      {"::1:4000", "", ""},  // an IPv6 address needs its brackets
      {"[::1]4000", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string host, port, error;
    // The port comes back as a plain decimal, not as typed: "h:007" gives "7".
    bool ok = splitHostPort(c.text, &host, &port, &error);
    EXPECT_EQ(ok, !c.host.empty());
    if (ok) {
      EXPECT_EQ(host, c.host);
      EXPECT_EQ(port, c.port);
    } else {
      EXPECT_EQ(error, "\"" + std::string(c.text) + "\" is no HOST:PORT (a port 1 to 65535)");
    }
  }
}

TEST(TcpConnectTest, TheStreamIsRawUnlessTelnetIsAsked) {
  struct Case {
    const char* name;
    bool telnet;
    // The board writes typed and the line must yield read; the line transmits sent and the board
    // must get seen. With telnet, FF FB 01 is a negotiation and vanishes, leaving "A", and a data
    // byte FF travels as FF FF. The literals are split before "A" because "\x01A" would be read as
    // the single byte 1A.
    std::string typed, read, sent, seen;
  } cases[] = {
      {"raw", false, "\xFF\xFB\x01" "A", "\xFF\xFB\x01" "A", "\xFF", "\xFF"},
      {"telnet", true, "\xFF\xFB\x01" "A", "A", "\xFF", "\xFF\xFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Listener board;
    ASSERT_GT(board.port, 0);
    std::string error;
    // Connecting before accepting works in one thread, since the kernel completes the handshake
    // for a listening socket and queues the connection until accept4 takes it.
    std::unique_ptr<Line> line = connectTcpLine(board.where(), c.telnet, 10000, &error);
    ASSERT_TRUE(line) << error;
    int peer = ::accept4(board.fd, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(peer, 0);
    line->setCarrierWatch(2);
    ASSERT_TRUE(test::writeAll(peer, c.typed));
    EXPECT_EQ(test::lineRead(*line, c.read.size()), c.read);
    line->transmit(c.sent);
    EXPECT_EQ(test::readFor(peer, c.seen.size()), c.seen);
    // The external Zmodem gets the stream itself.
    EXPECT_GE(line->childInFd(), 0);
    // One socket carries both directions, so a child gets the same descriptor for input and
    // output.
    EXPECT_EQ(line->childInFd(), line->childOutFd());
    // The board closing its end is a lost carrier.
    ::close(peer);
    EXPECT_TRUE(test::waitCarrierLost(*line));
    line->closePort();
    EXPECT_EQ(line->childInFd(), -1);
  }
}

TEST(TcpConnectTest, NothingToConnectToIsOneSentence) {
  // Binding first and closing afterwards yields a port number that was just free, so the connect
  // is refused at once instead of reaching some other service.
  Listener gone;
  std::string where = gone.where();
  gone.close();  // nothing listens on that port now
  struct Case {
    const char* name;
    std::string text, error;
  } cases[] = {
      {"nothing listens", where, "nothing listens at " + where + " (Connection refused)"},
      {"no HOST:PORT", "4000", "\"4000\" is no HOST:PORT (a port 1 to 65535)"},
      {"a control byte is not shown", "\x1b[2J", "\"?[2J\" is no HOST:PORT (a port 1 to 65535)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_EQ(connectTcpLine(c.text, false, 10000, &error), nullptr);
    // rfind with position 0 matches only at the start, making this a prefix check: the message may
    // go on after the expected text.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
}

}  // namespace
}  // namespace kestamor
