/*
 * Drives the line layer from the caller's end: a pty master or the far end of a socket plays the
 * other side, and the tests compare the bytes seen there with those the Line takes and gives. The
 * pty fixture makes a new terminal for each test and covers raw mode, carrier loss, stalls and the
 * return of the settings. The telnet decoder is tested alone and then through sockets. Where
 * standard input itself must be the line, a child process runs an echo loop and reports through
 * its exit code. The last tests follow a port number or base address through the dosdevices link
 * to the device.
 */
#include "platform/line/serial_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>

#include <filesystem>
#include <cstring>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "platform/line/fd_line.h"
#include "platform/line/telnet_filter.h"
#include "support/door_fixture.h"
#include "support/processes.h"
#include "platform/line_test_util.h"

namespace kestamor {
namespace {

using namespace test;
using namespace std::string_literals;

class PtyLineTest : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, but TearDown still runs, so it must cope
  // with a master that was never opened.
  void SetUp() override {
    pty = openPty();
    ASSERT_GE(pty.master, 0);
    ASSERT_FALSE(pty.slave.empty());
  }
  void TearDown() override {
    if (pty.master >= 0) ::close(pty.master);
  }
  // Closing the master is the hang-up as the slave sees it. Setting -1 keeps TearDown from closing
  // the same number again, when it might belong to another descriptor.
  void closeMaster() {
    ::close(pty.master);
    pty.master = -1;
  }
  Pty pty;
};

TEST_F(PtyLineTest, CarriesEveryByteValueBothWaysAndLosesCarrierWhenTheOtherSideCloses) {
  std::string error;
  auto line = openTtyLine(pty.slave, &error);
  ASSERT_TRUE(line) << error;
  line->setCarrierWatch(2);
  EXPECT_FALSE(line->carrierLost());
  EXPECT_EQ(line->charsWaiting(), 0);

  // The full range includes ^C, ^D, ^S, ^Q, CR and LF, which a cooked terminal would act on or
  // change, so an equal result needs raw mode in both directions.
  const std::string all = allByteValues();
  line->transmit(all);
  EXPECT_EQ(readFor(pty.master, all.size()), all);

  ASSERT_TRUE(writeAll(pty.master, all));
  EXPECT_EQ(lineRead(*line, all.size()), all);
  EXPECT_EQ(readWaiting(pty.master), "");  // nothing echoed back
  EXPECT_FALSE(line->carrierLost());

  closeMaster();
  EXPECT_TRUE(waitCarrierLost(*line));
  EXPECT_EQ(line->charsWaiting(), 0);
  EXPECT_EQ(line->pollFd(), -1);  // a dead line does not wake every wait
  line->transmit("after the hang-up");  // returns, sends nothing
  line->closePort();
}

// With the watch at 0 a dead line is not reported, even after a transmit to it. Turning the watch
// on afterwards is enough to report the loss; no further traffic is needed.
TEST_F(PtyLineTest, CarrierLossIsOnlyReportedWhileTheWatchIsOn) {
  std::string error;
  auto line = openTtyLine(pty.slave, &error);
  ASSERT_TRUE(line) << error;
  line->setCarrierWatch(0);
  ASSERT_TRUE(writeAll(pty.master, "k"));
  EXPECT_EQ(lineRead(*line, 1), "k");
  closeMaster();
  line->transmit("+++");  // the hang-up still runs to its end
  EXPECT_FALSE(line->carrierLost());
  line->setCarrierWatch(2);
  EXPECT_TRUE(line->carrierLost());
}

TEST_F(PtyLineTest, ClosePortGivesTheSettingsBackAsFound) {
  // Terminal settings belong to the device, not to a descriptor, so this second descriptor sees
  // what the line changes. O_NOCTTY keeps the pty from becoming the test's controlling terminal.
  int probe = ::open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(probe, 0);
  termios before {};
  ASSERT_EQ(::tcgetattr(probe, &before), 0);
  ASSERT_TRUE(before.c_lflag & ICANON);  // a fresh pty is cooked

  std::string error;
  auto line = openTtyLine(pty.slave, &error);
  ASSERT_TRUE(line) << error;
  termios during {};
  ASSERT_EQ(::tcgetattr(probe, &during), 0);
  // Each of these flags would damage binary traffic: ICANON holds input back until a line ends,
  // ISIG turns ^C into a signal, ICRNL makes CR into LF, IXON swallows ^S and ^Q, ISTRIP clears
  // the top bit and OPOST may rewrite LF.
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(during.c_iflag & (ICRNL | IXON | ISTRIP), 0u);
  EXPECT_EQ(during.c_oflag & OPOST, 0u);
  EXPECT_EQ(during.c_cflag & CSIZE, before.c_cflag & CSIZE);  // framing as found
  EXPECT_EQ(cfgetospeed(&during), cfgetospeed(&before));      // speed as found

  line->closePort();
  termios after {};
  ASSERT_EQ(::tcgetattr(probe, &after), 0);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  // c_cc also holds VMIN and VTIME, which govern raw reads; a change left there would not show in
  // the flags.
  EXPECT_EQ(0, std::memcmp(after.c_cc, before.c_cc, sizeof before.c_cc));
  ::close(probe);
}

TEST_F(PtyLineTest, TransmitHandsOverAllOfALargeBlock) {
  std::string error;
  auto line = openTtyLine(pty.slave, &error);
  ASSERT_TRUE(line) << error;
  line->setCarrierWatch(2);
  std::string block(1 << 20, '\0');
  // The first term repeats every 256 bytes, and i / 4099 shifts the pattern by one now and then.
  // Offsets 0 and 4096 both give 0 but 8192 gives 1, so a lost or repeated 4096-byte piece shows
  // up, which a plain 256-byte cycle would hide.
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 131 + i / 4099) & 0xFF);
  std::string received;
  // The master has to be read while transmit runs: with nobody reading, the pty buffer fills and
  // the line stalls. received may be looked at only after the join.
  std::thread reader([&] { received = readFor(pty.master, block.size(), 60000); });
  line->transmit(block);  // far more than the pty buffer holds
  reader.join();
  EXPECT_EQ(received.size(), block.size());
  EXPECT_TRUE(received == block);
  EXPECT_FALSE(line->carrierLost());
}

TEST_F(PtyLineTest, ACallerWhoStopsReadingCountsAsGone) {
  std::string error;
  auto line = openTtyLine(pty.slave, &error);
  ASSERT_TRUE(line) << error;
  auto* fdLine = dynamic_cast<FdLine*>(line.get());
  ASSERT_NE(fdLine, nullptr);
  // The short limit must be set before the transmit; one megabyte cannot fit in the pty buffer, so
  // the write stops making progress and the limit runs out.
  fdLine->setStallLimitMs(50);
  line->setCarrierWatch(2);
  line->transmit(std::string(1 << 20, 'x'));  // the other side reads nothing
  EXPECT_TRUE(fdLine->hungUp());
  EXPECT_TRUE(line->carrierLost());
}

// While hanging up, the modem's commands must not wait out the stall limit
// for a caller who has stopped reading: a moment without progress, and the
// line is gone (the stall limit here is the five minutes of a running call).
TEST_F(PtyLineTest, AHangUpGivesUpOnALineThatTakesNothing) {
  std::string error;
  auto line = openTtyLine(pty.slave, &error);
  ASSERT_TRUE(line) << error;
  auto* fdLine = dynamic_cast<FdLine*>(line.get());
  ASSERT_NE(fdLine, nullptr);
  line->setCarrierWatch(2);
  // The stall limit is left as it is, so only this call can make the transmit below give up early.
  line->hangingUp();
  line->transmit(std::string(1 << 20, 'x'));  // the other side reads nothing
  EXPECT_TRUE(fdLine->hungUp());
  EXPECT_TRUE(line->carrierLost());
  line->drain();  // returns: nothing is left to wait for
  line->transmit("ATH\r");
}

TEST_F(PtyLineTest, DiscardInputDropsWhatArrived) {
  std::string error;
  auto line = openTtyLine(pty.slave, &error);
  ASSERT_TRUE(line) << error;
  ASSERT_TRUE(writeAll(pty.master, "old"));
  // Reading one byte first proves that "old" has arrived. Otherwise the discard could run too soon
  // and "ld" would turn up in front of "new".
  EXPECT_EQ(lineRead(*line, 1), "o");
  line->discardInput();
  EXPECT_EQ(line->charsWaiting(), 0);
  ASSERT_TRUE(writeAll(pty.master, "new"));
  EXPECT_EQ(lineRead(*line, 3), "new");
  line->drain();
}

// --- telnet's byte layer ---

TEST(TelnetFilterTest, DropsCommandsAndKeepsData) {
  struct Case {
    std::string in, out;
  };
  // Literals are split after some escapes because a hex escape takes every hex digit that follows:
  // "\xFFB" would be read as one oversized value. The s suffix keeps the text after an embedded
  // NUL, where a plain literal would end.
  const Case cases[] = {
      {"plain", "plain"},
      {"A\xFF\xFF" "B", "A\xFF" "B"},
      {"\xFF\xFB\x01" "X", "X"},                        // WILL ECHO
      {"\xFF\xFD\x03\xFF\xFE\x22" "Y", "Y"},            // DO SGA, DONT LINEMODE
      {"\xFF\xFA\x18\x00xterm\xFF\xF0Z"s, "Z"},         // a terminal-type subnegotiation
      {"\xFF\xFA\x1F\xFF\xFF\x50\xFF\xF0Q", "Q"},       // IAC IAC inside a subnegotiation
      {"\xFF\xF1" "N", "N"},                            // NOP
      {"C\r" + std::string(1, '\0') + "D", "C\rD"},     // CR NUL is CR
      {"\r\n", "\r\n"},
      {"\r\r" + std::string(1, '\0'), "\r\r"},
      {std::string("\0\0", 2), std::string("\0\0", 2)},  // a NUL not after CR is data
      {"\r\xFF\xFF", "\r\xFF"},
  };
  for (const Case& c : cases) {
    TelnetDecoder whole;
    std::string got;
    whole.decode(c.in, got);
    EXPECT_EQ(got, c.out) << "whole";
    // The decoder must remember its place between calls. For FF FB 01 'X' the first three calls
    // add nothing and the fourth adds 'X'; a CR must likewise be remembered so that a NUL in the
    // next read is dropped.
    TelnetDecoder split;  // the same, one byte per read
    std::string bytewise;
    for (char ch : c.in) split.decode(std::string_view(&ch, 1), bytewise);
    EXPECT_EQ(bytewise, c.out) << "byte by byte";
  }
  EXPECT_EQ(telnetEscape("a\xFF" "b\xFF\xFF"), "a\xFF\xFF" "b\xFF\xFF\xFF\xFF");
}

TEST(StdioLineTest, SpeaksTelnetOverASocket) {
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  std::string error;
  auto line = openFdLine(sv[0], sv[0], TelnetMode::kOn, &error);
  ASSERT_TRUE(line) << error;
  ::close(sv[0]);  // the line works on its own copy
  line->setCarrierWatch(2);

  // The length 10 carries the NUL after CR into the string. Of those ten bytes FF FB 01 is
  // dropped, FF FF becomes one byte and the NUL goes, leaving five; the subnegotiation then
  // vanishes and only "D" follows.
  ASSERT_TRUE(writeAll(sv[1], std::string("\xFF\xFB\x01" "A\xFF\xFF" "B\r\0C", 10) + "\xFF\xFA\x18\x00vt\xFF\xF0" "D"s));
  EXPECT_EQ(lineRead(*line, 5), "A\xFF" "B\rC");
  EXPECT_EQ(lineRead(*line, 1), "D");
  line->transmit(allByteValues());
  // Appending works because 0xFF is the last of the values. No other byte grows; CR, too, goes out
  // without a NUL after it.
  std::string expected = allByteValues() + "\xFF";  // 0xFF goes out twice
  EXPECT_EQ(readFor(sv[1], expected.size()), expected);

  ::close(sv[1]);
  EXPECT_TRUE(waitCarrierLost(*line));
}

TEST(StdioLineTest, TelnetOnlyOnATcpConnectionUnlessAsked) {
  // A Unix socket pair carries plain bytes.
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  std::string error;
  auto plain = openFdLine(sv[0], sv[0], TelnetMode::kAuto, &error);
  ASSERT_TRUE(plain) << error;
  ASSERT_TRUE(writeAll(sv[1], "\xFF\xFF"));
  EXPECT_EQ(lineRead(*plain, 2), "\xFF\xFF");
  plain->closePort();
  ::close(sv[0]);
  ::close(sv[1]);

  // A TCP connection on the loopback speaks telnet.
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  int server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(server, 0);
  auto tcp = openFdLine(server, server, TelnetMode::kAuto, &error);
  ASSERT_TRUE(tcp) << error;
  // FF FF is one data byte and FF FD 01 is a command, so two bytes remain.
  ASSERT_TRUE(writeAll(client, "\xFF\xFF\xFF\xFD\x01" "A"));
  EXPECT_EQ(lineRead(*tcp, 2), "\xFF" "A");
  tcp->transmit("\xFF");
  EXPECT_EQ(readFor(client, 2), "\xFF\xFF");
  tcp->closePort();
  // closePort leaves server open, since the line holds its own copy.
  for (int fd : {listener, client, server}) ::close(fd);
}

using test::exitCodeOf;
using test::inChildOnStdio;

// The child side: says "ready", answers each byte with itself until "q".
int echoOverOpenedLine(std::unique_ptr<Line> line) {
  if (!line) return 10;
  line->setCarrierWatch(2);
  line->transmit("ready");
  for (;;) {
    std::string b = lineRead(*line, 1);
    if (b.empty()) return 11;
    if (b == "q") break;
    line->transmit(b);
  }
  line->closePort();
  return 0;
}

TEST(StdioLineTest, ALinkToStandardInputUsesTheInheritedDescriptors) {
  TempDir start;
  std::filesystem::create_directories(start.path() / "dosdevices");
  std::filesystem::create_symlink("/dev/stdin", start.path() / "dosdevices" / "com1");
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  pid_t pid = inChildOnStdio(sv[1], [&] {
    DosFs fs(start.str());
    std::string error;
    // 0x3F8 is the base address of port 1, hence the com1 link.
    return echoOverOpenedLine(openPort(fs, 0x3F8, 4, false, &error));
  });
  ::close(sv[1]);
  EXPECT_EQ(readFor(sv[0], 5), "ready");
  ASSERT_TRUE(writeAll(sv[0], "\x01\xFF"));
  EXPECT_EQ(readFor(sv[0], 2), "\x01\xFF");
  ASSERT_TRUE(writeAll(sv[0], "q"));
  EXPECT_EQ(exitCodeOf(pid), 0);
  ::close(sv[0]);
}

TEST_F(PtyLineTest, AnInheritedCookedTerminalIsSetRawAndGivenBack) {
  // The parent keeps its own descriptor on the slave to read the settings before the child starts
  // and after it ends.
  int slave = ::open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  termios before {};
  ASSERT_EQ(::tcgetattr(slave, &before), 0);
  pid_t pid = inChildOnStdio(slave, [] {
    std::string error;
    return echoOverOpenedLine(openStdioLine(&error));
  });
  // "ready" means the terminal is already raw; bytes written earlier could still be handled by the
  // cooked settings.
  EXPECT_EQ(readFor(pty.master, 5), "ready");
  // Cooked, CR would arrive as LF and LF would go out as CR LF; ^C would
  // be a signal.
  ASSERT_TRUE(writeAll(pty.master, "\r\n\x03\x7F"));
  EXPECT_EQ(readFor(pty.master, 4), "\r\n\x03\x7F");
  ASSERT_TRUE(writeAll(pty.master, "q"));
  // The settings are compared only once the child has ended, because its closePort puts them back.
  EXPECT_EQ(exitCodeOf(pid), 0);
  termios after {};
  ASSERT_EQ(::tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  ::close(slave);
}

// --- choosing the device ---

TEST(OpenPortTest, BaseAddressesNameTheFourPorts) {
  // The last four entries are the same base addresses in decimal: 1016 is 0x3F8, 760 is 0x2F8,
  // 1000 is 0x3E8 and 744 is 0x2E8.
  const std::pair<int, int> cases[] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {0x3F8, 1}, {0x2F8, 2},
                                       {0x3E8, 3}, {0x2E8, 4}, {1016, 1}, {760, 2}, {1000, 3}, {744, 4}};
  for (auto [port, number] : cases) EXPECT_EQ(portNumberFor(port), number) << port;
}

TEST(OpenPortTest, TheDeviceComesFromTheComLink) {
  TempDir start;
  std::filesystem::create_directories(start.path() / "dosdevices");
  Pty pty = openPty();
  ASSERT_GE(pty.master, 0);
  // One link is in capitals and one in small letters: the name is matched in either case.
  std::filesystem::create_symlink(pty.slave, start.path() / "dosdevices" / "COM2");
  std::filesystem::create_symlink("/nonexistent/ttyUSB9", start.path() / "dosdevices" / "com3");
  DosFs fs(start.str());
  std::string error;

  auto line = openPort(fs, 0x2F8, 0, false, &error);
  ASSERT_TRUE(line) << error;
  line->transmit("on com2");
  EXPECT_EQ(readFor(pty.master, 7), "on com2");
  line->closePort();

  // A link whose target is absent yields no line, and the error names the link. 0x1234 is neither
  // a port number nor a known base address, so it fails without a device.
  EXPECT_EQ(openPort(fs, 3, 0, false, &error), nullptr);
  EXPECT_NE(error.find("dosdevices/com3"), std::string::npos) << error;
  EXPECT_EQ(openPort(fs, 0x1234, 0, false, &error), nullptr);
  EXPECT_NE(error.find("no device"), std::string::npos) << error;
  ::close(pty.master);
}

// Port 0 gives a real object that does nothing, not a null pointer, so callers can use it like any
// line. Its carrier is not lost even with the watch on, and poll ignores the descriptor -1.
TEST(OpenPortTest, PortZeroOpensNothing) {
  DosFs fs("/nonexistent");
  std::string error;
  auto line = openPort(fs, 0, 0, false, &error);
  ASSERT_TRUE(line);
  line->setCarrierWatch(2);
  line->transmit("ignored");
  EXPECT_EQ(line->charsWaiting(), 0);
  EXPECT_EQ(line->readChar(), 0);
  EXPECT_EQ(line->pollFd(), -1);
  EXPECT_FALSE(line->carrierLost());
  line->closePort();
}

}  // namespace
}  // namespace kestamor
