/*
 * Starts a door in a temporary directory against drop files that each test writes, and checks
 * which line and which caller's data it ends up with. A test writes DOOR32.SYS, sometimes with
 * DOOR.SYS beside it, mostly naming a real descriptor as the handle. Then start() runs the door's
 * start, and the test reads door->call and passes bytes between door->line() and the other end.
 * The two texts differ in the fields compared, so an expected value tells which file it came from.
 * Refused starts are checked through the failure text and HOME/ERROR.LOG.
 */
#include "core/door32_sys.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <termios.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "core/door.h"
#include "core/drop_files.h"
#include "core/startup.h"
#include "platform/line_test_util.h"
#include "platform/line/utf8_line.h"
#include "support/door_fixture.h"
#include "support/processes.h"

namespace kestamor {
namespace {

using namespace std::string_literals;

std::string doorSys(const std::string& port) {
  std::string out;
  for (int n = 1; n <= 52; ++n) {
    std::string v = "L" + std::to_string(n);
    if (n == 1) v = port;
    if (n == 4) v = "4";
    if (n == 5) v = "2400";
    if (n == 10) v = "DOOR SYS CALLER";
    if (n == 15) v = "20";
    if (n == 19) v = "45";
    if (n == 20) v = "NG";
    if (n == 31) v = "300";
    if (n == 46) v = "7";
    out += v + "\r\n";
  }
  return out;
}

std::string door32Sys(const std::string& type, const std::string& handle, const std::string& emulation = "1") {
  return type + "\r\n" + handle + "\r\n38400\r\nSOME BOARD 1.0\r\n12\r\nJane Caller\r\nJC\r\n50\r\n33\r\n" + emulation +
         "\r\n3\r\n";
}

// Line n (1-based) of a CR LF text.
std::string lineOf(const std::string& text, int n) {
  std::size_t pos = 0;
  // Each step moves pos just past the next CR LF. For "a\r\nb\r\n" and n = 2, pos goes from 0 to
  // 3, end is 4, and the result is "b".
  for (int i = 1; i < n && pos != std::string::npos; ++i) pos = text.find("\r\n", pos) + 2;
  std::size_t end = text.find("\r\n", pos);
  return text.substr(pos, end - pos);
}

// A start directory for node 1 whose drop files the test writes; the line
// is whatever DOOR32.SYS names.
struct Door32Fixture : test::DoorFixture {
  Door32Fixture() : DoorFixture(false) {
    dir.write("DOOR.CFG", dir.str() + "/NODE1\r\n");
    std::string header[15] = {"", "", "", "", "", dir.str() + "/HOME", "", "1", "10", "", "0", "", "1", "", "100"};
    std::string cfg;
    for (int n = 1; n <= 14; ++n) cfg += header[n] + "\r\n";
    dir.write("CDKEST.CFG", cfg + "CD one\r\n");
    std::filesystem::create_directories(dir.path() / "HOME");
  }
  // The port is closed before the descriptors, because closing it can put terminal settings back,
  // which needs the descriptor still open. A local or refused call has no line to close.
  ~Door32Fixture() {
    if (door->line()) door->line()->closePort();
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
  }
  // A connected socket pair: the board's end is inherited by the door.
  int socketForTheDoor() {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return -1;
    // Both ends go into fds, so the destructor closes them and a test must not close either
    // itself.
    fds.push_back(sv[0]);
    fds.push_back(sv[1]);
    caller = sv[1];
    return sv[0];
  }
  // True means that the start ended the call and left its reason in failure; false means that the
  // door is up and can be used.
  bool start(const std::string& commandLine = "1", const DoorOptions& options = {}) {
    return runUntilEnd([&] { startDoor(*door, commandLine, &failure, {}, options); });
  }
  std::string errorLog() const { return dir.read("HOME/ERROR.LOG"); }

  std::vector<int> fds;
  int caller = -1;
  std::string failure;
};

TEST(Door32SysTest, AloneItGivesTheLineAndTheCaller) {
  Door32Fixture f;
  int handle = f.socketForTheDoor();
  // The handle works as a plain number because the door runs in this same process, where the
  // descriptor is open.
  f.dir.write("NODE1/door32.sys", door32Sys("2", std::to_string(handle)));  // any case of the name
  ASSERT_FALSE(f.start()) << f.failure;
  const CallState& call = f.door->call;
  EXPECT_FALSE(call.local);
  EXPECT_EQ(call.userName, "Jane Caller");
  EXPECT_EQ(call.securityLevel, "50");
  EXPECT_EQ(call.minutesLeft, 33);
  EXPECT_EQ(call.nodeNumber, "3");
  EXPECT_EQ(call.lineSpeed, "38400");
  EXPECT_TRUE(call.ansiColour);
  EXPECT_EQ(call.filesAvailable, 9999);  // the board names no allowance
  // The allowance is kept as text in bytes, a thousand to the kilobyte: 99999 kilobytes give
  // "99999000".
  EXPECT_EQ(call.bytesAvailable, "99999000");

  // The socket is the line, with telnet's byte layer.
  ASSERT_NE(f.door->line(), nullptr);
  // The literal is split because a hex escape takes in all hex digits that follow, and A is one.
  f.door->line()->transmit("\xFF" "A");
  // Telnet reserves the byte FF for its commands, so a data byte FF has to go out doubled.
  EXPECT_EQ(test::readFor(f.caller, 3), "\xFF\xFF" "A");
  // FF FB 01 is a telnet negotiation (IAC WILL ECHO). The byte layer must take it out of the
  // stream, so that the door reads only the B.
  ASSERT_TRUE(test::writeAll(f.caller, "\xFF\xFB\x01" "B"));
  EXPECT_EQ(test::lineRead(*f.door->line(), 1), "B");

  // Nothing is written back: DOOR32.SYS stays as the board wrote it and no
  // DOOR.SYS appears.
  std::string before = f.dir.read("NODE1/door32.sys");
  writeDropFiles(*f.door);
  EXPECT_EQ(f.dir.read("NODE1/door32.sys"), before);
  EXPECT_FALSE(f.dir.exists("NODE1/DOOR.SYS"));
  EXPECT_EQ(f.errorLog(), "");
}

TEST(Door32SysTest, AloneWithTheDoorsOwnAllowanceAndNoColour) {
  Door32Fixture f;
  std::string cfg = f.dir.read("CDKEST.CFG");
  std::size_t third = cfg.find("\r\n", cfg.find("\r\n") + 2) + 2;
  cfg.insert(third, "500");  // CDKEST.CFG line 3: 500 kilobytes
  f.dir.write("CDKEST.CFG", cfg);
  f.dir.write("NODE1/DOOR32.SYS", door32Sys("2", std::to_string(f.socketForTheDoor()), "0"));
  ASSERT_FALSE(f.start()) << f.failure;
  EXPECT_EQ(f.door->call.bytesAvailable, "500000");
  EXPECT_FALSE(f.door->call.ansiColour);
}

// DOOR.SYS supplies the caller, the time and the allowances, while DOOR32.SYS supplies the line
// and its speed. Colour shows the split too: DOOR.SYS says NG and DOOR32.SYS says 1, and the call
// has none.
TEST(Door32SysTest, BesideDoorSysTheLineComesFromDoor32AndTheCountersGoBackThroughDoorSys) {
  Door32Fixture f;
  f.dir.write("NODE1/DOOR.SYS", doorSys("COM2:"));
  f.dir.write("NODE1/DOOR32.SYS", door32Sys("2", std::to_string(f.socketForTheDoor())));
  ASSERT_FALSE(f.start()) << f.failure;
  const CallState& call = f.door->call;
  EXPECT_EQ(call.userName, "DOOR SYS CALLER");
  EXPECT_EQ(call.securityLevel, "20");
  EXPECT_EQ(call.minutesLeft, 45);
  EXPECT_EQ(call.nodeNumber, "4");
  EXPECT_EQ(call.filesAvailable, 7);
  EXPECT_EQ(call.bytesAvailable, "300000");
  EXPECT_FALSE(call.ansiColour);
  EXPECT_EQ(call.lineSpeed, "38400");  // the line's speed is the line's file
  f.door->line()->transmit("x");
  EXPECT_EQ(test::readFor(f.caller, 1), "x");

  std::string door32Before = f.dir.read("NODE1/DOOR32.SYS");
  writeDropFiles(*f.door);
  // DOOR.SYS is written back: line 19 now holds the minutes spent (none on
  // the fake clock) instead of the board's 45.
  EXPECT_EQ(lineOf(f.dir.read("NODE1/DOOR.SYS"), 19), "0");
  EXPECT_EQ(f.dir.read("NODE1/DOOR32.SYS"), door32Before);
}

TEST(Door32SysTest, WhoIsLocalFollowsDoor32) {
  struct Case {
    const char* name;
    std::string doorSysPort;  // empty: no DOOR.SYS
    std::string type;
    bool local;
    std::int16_t files;
  } cases[] = {
      {"comm type 0 alone", "", "0", true, 9999},
      {"comm type 0 beside a remote DOOR.SYS", "COM1:", "0", true, 9999},
      // The caller on the socket gets DOOR.SYS's allowances, not the
      // unlimited ones of a local call.
      {"a socket beside a local DOOR.SYS", "COM0:", "2", false, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Door32Fixture f;
    if (!c.doorSysPort.empty()) f.dir.write("NODE1/DOOR.SYS", doorSys(c.doorSysPort));
    f.dir.write("NODE1/DOOR32.SYS", door32Sys(c.type, std::to_string(f.socketForTheDoor())));
    ASSERT_FALSE(f.start()) << f.failure;
    EXPECT_EQ(f.door->call.local, c.local);
    EXPECT_EQ(f.door->call.filesAvailable, c.files);
    // A local call has no line object at all, so this checks both that remote calls get one and
    // that local calls do not.
    EXPECT_EQ(f.door->line() == nullptr, c.local);
  }
}

TEST(Door32SysTest, TheSysopsLocalSessionIgnoresIt) {
  Door32Fixture f;
  f.dir.write("DOOR.SYS", doorSys("COM1:"));
  // Handle 9999 is not one the test has opened, so a start that took its line from either
  // DOOR32.SYS would be refused. The caller's name comes from the DOOR.SYS in the start directory,
  // as NODE1 has none.
  f.dir.write("DOOR32.SYS", door32Sys("2", "9999"));
  f.dir.write("NODE1/DOOR32.SYS", door32Sys("2", "9999"));
  ASSERT_FALSE(f.start("LOCAL")) << f.failure;
  EXPECT_TRUE(f.door->call.local);
  EXPECT_EQ(f.door->call.userName, "DOOR SYS CALLER");
}

TEST(Door32SysTest, AHandleThatCannotBeTheLineEndsTheCallWithOneLine) {
  struct Case {
    const char* name;
    std::string type;
    std::string handle;  // "socket", "unconnected", "datagram", "pipe", "pty", "closed" or a text
    // A part of the failure text. Where the descriptor's number is known only at run time, the
    // part begins after it, and the out-of-range case stops before the upper limit.
    std::string why;
  } cases[] = {
      {"no number", "2", "COM1", "the handle \"COM1\" is no descriptor number"},
      {"an empty handle", "2", "", "the handle \"\" is no descriptor number"},
      {"a negative number", "2", "-3", "the handle \"-3\" is no descriptor number"},
      {"far out of range", "2", "99999999", "handle 99999999 is out of range (0 to "},
      {"not open", "2", "closed", " is not open (Bad file descriptor)"},
      {"a pipe for telnet", "2", "pipe", " is not a socket"},
      {"a socket never connected", "2", "unconnected", " is not a connected socket"},
      {"a datagram socket", "2", "datagram", " is not a stream socket"},
      {"a socket for a serial line", "1", "socket", " is not a terminal"},
      {"an unknown comm type", "5", "socket", "comm type \"5\" is not known (0 local, 1 serial, 2 telnet)"},
      {"an empty comm type", "", "socket", "comm type \"\" is not known (0 local, 1 serial, 2 telnet)"},
      // Numbers that a narrower reading wraps to 0 (a local call: the caller
      // on the socket gets nothing), to 2 or to 1.
      {"65536", "65536", "socket", "comm type \"65536\" is not known"},
      {"65538", "65538", "socket", "comm type \"65538\" is not known"},
      {"20 digits", "18446744073709551617", "socket", "comm type \"18446744073709551617\" is not known"},
      {"a leading zero", "02", "socket", "comm type \"02\" is not known"},
      {"a sign", "+2", "socket", "comm type \"+2\" is not known"},
      {"an unknown comm type on standard I/O", "7", "-1", "comm type \"7\" is not known"},
  };
  // The wrapping cases in numbers: 65536 is 0 and 65538 is 2 in 16 bits, and 18446744073709551617
  // is 2^64 + 1, which is 1 in 64 bits. The comm type must therefore be compared before any such
  // narrowing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Door32Fixture f;
    // The words for a kind of descriptor are replaced below by a number; other texts, such as COM1
    // or -3, go into the file as they are.
    std::string handle = c.handle;
    if (handle == "socket") {
      handle = std::to_string(f.socketForTheDoor());
    } else if (handle == "closed") {
      // A number far above what the door opens on its own way (its node's
      // lock, ...), so that nothing takes it meanwhile.
      int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      // F_DUPFD_CLOEXEC gives the lowest free number from 900 up. Once both descriptors are
      // closed, that number is known to have been valid and is now free.
      int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 900);
      ::close(fd);
      ::close(high);
      handle = std::to_string(high);
    } else if (handle == "pipe") {
      int p[2];
      ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
      f.fds.insert(f.fds.end(), {p[0], p[1]});
      handle = std::to_string(p[0]);
    } else if (handle == "unconnected" || handle == "datagram") {
      int s = ::socket(AF_UNIX, (handle == "datagram" ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
      f.fds.push_back(s);
      handle = std::to_string(s);
    }
    // DOOR.SYS names a remote port here, so the test also shows that a bad handle ends the call
    // and the door does not fall back on that port.
    f.dir.write("NODE1/DOOR.SYS", doorSys("COM1:"));
    f.dir.write("NODE1/DOOR32.SYS", door32Sys(c.type, handle));
    std::string doorSysBefore = f.dir.read("NODE1/DOOR.SYS");
    EXPECT_TRUE(f.start());
    const std::string lead = "Cannot open the line DOOR32.SYS names: ";
    // rfind with position 0 can match only at the start of the text, so this asks whether failure
    // begins with lead.
    EXPECT_EQ(f.failure.rfind(lead, 0), 0u) << f.failure;
    EXPECT_NE(f.failure.find(c.why), std::string::npos) << f.failure;
    std::string log = f.errorLog();
    // The CR LF on both sides makes sure that the log holds the message as a whole line of its
    // own.
    EXPECT_NE(log.find("\r\n" + f.failure + "\r\n"), std::string::npos) << log;
    EXPECT_EQ(f.door->line(), nullptr);
    // The board's drop file is left as it wrote it.
    EXPECT_EQ(f.dir.read("NODE1/DOOR.SYS"), doorSysBefore);
  }
}

using test::exitCodeOf;
using test::inChildOnStdio;

TEST(Door32SysTest, HandleMinusOnePutsTheCallerOnStandardInputAndOutput) {
  struct Case {
    const char* name;
    std::string type;
    bool besideDoorSys;
  } cases[] = {
      {"telnet, as a board that runs its doors on a pty writes it", "2", false},
      {"telnet beside DOOR.SYS", "2", true},
      {"serial", "1", false},
      // A board's standard-I/O door, not a local logon.
      {"comm type 0", "0", false},
      {"comm type 0 beside DOOR.SYS", "0", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Door32Fixture f;
    int board = f.socketForTheDoor();
    if (c.besideDoorSys) f.dir.write("NODE1/DOOR.SYS", doorSys("COM1:"));
    f.dir.write("NODE1/DOOR32.SYS", door32Sys(c.type, "-1"));
    // The door starts in a child process, so the parent's fixture stays unstarted and has no line.
    // The child reports through its exit code, as a failed expectation there would not reach the
    // parent: 10 for a refused start, 11 for a local call, 12 for no line.
    pid_t pid = inChildOnStdio(board, [&] {
      if (f.start()) return 10;
      if (f.door->call.local) return 11;
      if (f.door->line() == nullptr) return 12;
      f.door->line()->transmit("ready\xFF");  // no telnet on a stream that is no TCP socket
      // The output has to be out before the child ends, since the parent waits for all six bytes.
      f.door->line()->drain();
      return 0;
    });
    ASSERT_GT(pid, 0);
    EXPECT_EQ(test::readFor(f.caller, 6), "ready\xFF");
    EXPECT_EQ(exitCodeOf(pid), 0) << f.errorLog();
    EXPECT_EQ(f.errorLog(), "");
  }
}

TEST(Door32SysTest, ATerminalHandleIsSetRawAndGivenBackAsFound) {
  Door32Fixture f;
  test::Pty pty = test::openPty();
  ASSERT_GE(pty.master, 0);
  f.fds.push_back(pty.master);
  // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
  int tty = ::open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(tty, 0);
  f.fds.push_back(tty);
  termios before {};
  ASSERT_EQ(::tcgetattr(tty, &before), 0);
  // If the terminal were raw already, the checks after the start would pass without the door doing
  // anything.
  ASSERT_NE(before.c_lflag & ICANON, 0u);  // a cooked terminal, as a board may leave it
  f.dir.write("NODE1/DOOR32.SYS", door32Sys("1", std::to_string(tty)));
  ASSERT_FALSE(f.start()) << f.failure;
  termios raw {};
  ASSERT_EQ(::tcgetattr(tty, &raw), 0);
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0u);
  f.door->line()->transmit("\xFF\r\n");
  // Telnet would double the FF, and a terminal's usual output processing would turn the LF into CR
  // LF; either would change these three bytes.
  EXPECT_EQ(test::readFor(pty.master, 3), "\xFF\r\n");  // no telnet, no output processing
  // Closing the port restores the settings but leaves the descriptor open, as the tcgetattr that
  // follows depends on it.
  f.door->line()->closePort();
  termios after {};
  ASSERT_EQ(::tcgetattr(tty, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
}

TEST(Door32SysTest, TheOptionsShapeTheLine) {
  struct Case {
    const char* name;
    // The initialisers below go by position, utf8 first and rawTcp second, so reordering those
    // fields would change what the cases mean.
    DoorOptions options;
    // Telnet doubles the FF and passes B1 on. In UTF-8 the CP437 characters FF and B1 become
    // U+00A0 and U+2592, that is C2 A0 E2 96 92, which holds no FF to double.
    std::string sent;  // what the door's "\xFF\xB1" becomes on the socket
  } cases[] = {
      {"telnet and CP437", {}, "\xFF\xFF\xB1"},
      {"a raw stream", {false, true, {}}, "\xFF\xB1"},
      {"telnet and UTF-8", {true, false, {}}, "\u00A0\u2592"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Door32Fixture f;
    f.dir.write("NODE1/DOOR32.SYS", door32Sys("2", std::to_string(f.socketForTheDoor())));
    ASSERT_FALSE(f.start("1", c.options)) << f.failure;
    EXPECT_EQ(dynamic_cast<Utf8Line*>(f.door->line()) != nullptr, c.options.utf8);
    f.door->line()->transmit("\xFF\xB1");
    EXPECT_EQ(test::readFor(f.caller, c.sent.size()), c.sent);
    // Together with the read before it, this shows that the door sends nothing of its own, such as
    // a telnet negotiation, around the text.
    EXPECT_EQ(test::readWaiting(f.caller), "");
  }
}

// --connect: the board listens and the door connects; the drop files'
// port or descriptor are not the line then.
TEST(Door32SysTest, TheConnectOptionMakesTheLine) {
  for (bool listening : {true, false}) {
    SCOPED_TRACE(listening ? "the board listens" : "nothing listens");
    Door32Fixture f;
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    f.fds.push_back(listener);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The port in addr is 0, so the system picks a free one, and getsockname then tells which.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    // Not listening, the socket stays bound, so that no other test takes the port.
    if (listening) {
      // Once the socket listens, the system completes a connection before accept is called. That
      // lets this single thread run the door's start first and accept afterwards.
      ASSERT_EQ(::listen(listener, 1), 0);
    }
    std::string where = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    f.dir.write("NODE1/DOOR.SYS", doorSys("COM1:"));
    f.dir.write("NODE1/DOOR32.SYS", door32Sys("2", "77"));  // no such descriptor: not used
    std::string doorSysBefore = f.dir.read("NODE1/DOOR.SYS");
    DoorOptions options;
    options.connectTo = where;
    bool ended = f.start("1", options);
    if (!listening) {
      EXPECT_TRUE(ended);
      const std::string want = "Cannot open the board's socket " + where + ": nothing listens at " + where +
                               " (Connection refused)";
      EXPECT_EQ(f.failure, want);
      EXPECT_NE(f.errorLog().find("\r\n" + want + "\r\n"), std::string::npos) << f.errorLog();
      EXPECT_EQ(f.dir.read("NODE1/DOOR.SYS"), doorSysBefore);
      continue;
    }
    ASSERT_FALSE(ended) << f.failure;
    int board = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(board, 0);
    f.fds.push_back(board);
    // The options do not set rawTcp, yet the FF arrives single: a connected line is raw unless
    // telnet is asked for.
    f.door->line()->transmit("\xFF" "A");  // raw: the board takes telnet off itself
    EXPECT_EQ(test::readFor(board, 2), "\xFF" "A");
    EXPECT_EQ(f.errorLog(), "");
  }
}

TEST(Door32SysTest, OptionsNotUnderstoodAreWrittenToTheErrorLog) {
  Door32Fixture f;
  f.dir.write("NODE1/DOOR32.SYS", door32Sys("2", std::to_string(f.socketForTheDoor())));
  DoorOptions options;
  // The parser only collects such problems; the start writes them to the log, and the call goes
  // on.
  options.problems = {"Unknown option --utf-8 on the command line: ignored"};
  ASSERT_FALSE(f.start("1", options)) << f.failure;
  EXPECT_NE(f.errorLog().find("\r\nUnknown option --utf-8 on the command line: ignored\r\n"), std::string::npos)
      << f.errorLog();
}

}  // namespace
}  // namespace kestamor
