// The real door started the ways today's Linux boards start doors, each
// playing a whole call with a YModem download received by rb: an inherited
// TCP socket named in DOOR32.SYS (with DOOR.SYS beside it for the counters),
// a TCP socket on standard input with telnet already negotiated, a pty as
// standard input and controlling terminal, and a raw TCP stream.
#include <gtest/gtest.h>
#include <termios.h>

#include <filesystem>
#include <string>

#include "scenario/board_call_fixture.h"
#include "scenario/board_caller.h"
#include "scenario/e2e_caller.h"
#include "support/door_fixture.h"
#include "support/processes.h"
#include "support/sample_start.h"

namespace kestamor {
namespace {

namespace fs = std::filesystem;
using test::BoardCaller;
using test::BoardHandover;
using test::BoardSetup;

const fs::path kSource = KESTAMOR_SOURCE_DIR;
// Files A, B and C of the sample's first directory.
const char* const kLetters[] = {"A", "B", "C"};
const char* const kFiles[] = {"README.TXT", "NOTES.TXT", "LICENSE.TXT"};

std::string door32Sys(const std::string& type, int handle) {
  return type + "\r\n" + std::to_string(handle) +
         "\r\n38400\r\nA LINUX BOARD\r\n7\r\nSample Caller\r\nSAMPLE\r\n100\r\n45\r\n1\r\n1\r\n";
}

class BoardSetups : public test::BoardCallTest {
 protected:
  void SetUp() override {
    for (const char* p : {"rb", "rz"})
      ASSERT_TRUE(test::onPath(p)) << p << " (lrzsz) is not installed; scripts/setup.sh installs it";
    test::copySampleStart(start);
    fs::create_directories(received);
    // The first tagged file holds every byte value, 0xFF among them: a line
    // that doubles it, or drops a byte after CR, changes the file.
    std::string all;
    for (int round = 0; round < 9; ++round)
      for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    test::TempDir scratch;
    scratch.write("README.TXT", all);
    fs::copy_file(scratch.path() / "README.TXT", start / "CDS" / "DISC1" / "001A" / "README.TXT",
                  fs::copy_options::overwrite_existing);
  }

  // dosdevices/com1 for the call: to standard input, or to nowhere at all
  // (the line then can only come from DOOR32.SYS).
  void comLink(const std::string& to) {
    fs::remove(start / "dosdevices" / "com1");
    fs::create_symlink(to, start / "dosdevices" / "com1");
  }

  void startDoor(const BoardSetup& setup) {
    std::string why;
    ASSERT_TRUE(caller.start(setup, KESTAMOR_BINARY, start, dir.path() / "door-output.txt", &why)) << why;
  }

  // CD 1, directory 1, the first `files` files tagged (A, the file of every
  // byte value, alone proves what a handover does to the bytes; a batch
  // through a layer needs three), a YModem batch to rb (or Zmodem through
  // ZUP.BAT to rz), then back to the CD menu and Q.
  void playACallWithADownload(int files, bool zmodem = false) {
    expect("Enter CD number: ");
    openFirstDirectory();
    expect("\x1b[23;2f");
    for (int i = 0; i < files; ++i) tag(kLetters[i]);
    chooseProtocol(zmodem ? "Z" : "Y");
    expect(zmodem ? "\x1b[20;18f\x1b[0;35m" : "\x1b[0;35m\x1b[20;18f\x1b[1;37m");
    if (HasFatalFailure()) return;
    int rb = caller.runReceiver({zmodem ? "rz" : "rb", "-y", "-u", "-vv"}, received, dir.path() / "receiver.txt");
    ASSERT_EQ(rb, 0) << test::readWholeFile(dir.path() / "receiver.txt") << caller.transcriptTail();
    leaveThroughTheCdMenu();
    if (HasFatalFailure()) return;

    for (int i = 0; i < 3; ++i) {
      const char* name = kFiles[i];
      if (i >= files) {
        EXPECT_FALSE(fs::exists(received / name)) << name << " was not tagged";
        continue;
      }
      EXPECT_EQ(test::readWholeFile(received / name), test::readWholeFile(start / "CDS" / "DISC1" / "001A" / name))
          << name << " differs from the disc";
    }
    EXPECT_EQ(test::readWholeFile(start / "HOME" / "ERROR.LOG"), "");
  }

  // The board's DOOR.SYS after the call: the files more today (line 47
  // from 2) and in all (line 29 from 40).
  void expectCountersInDoorSys(int files) {
    const fs::path doorSys = start / "NODE1" / "DOOR.SYS";
    EXPECT_EQ(test::fileLine(doorSys, 47), std::to_string(2 + files));
    EXPECT_EQ(test::fileLine(doorSys, 29), std::to_string(40 + files));
    EXPECT_EQ(test::fileLine(doorSys, 10), "SAMPLE CALLER");
  }

};

TEST_F(BoardSetups, InheritedSocketNamedInDoor32Sys) {
  comLink(dir.str() + "/no-such-device");
  const std::string door32 = door32Sys("2", BoardCaller::kDoor32Handle);
  test::TempDir scratch;
  scratch.write("DOOR32.SYS", door32);
  fs::copy_file(scratch.path() / "DOOR32.SYS", start / "NODE1" / "DOOR32.SYS");
  startDoor({BoardHandover::door32Socket, true, {"1"}});
  playACallWithADownload(1);
  if (HasFailure()) return;
  // The counters went back through DOOR.SYS; DOOR32.SYS is as the board
  // wrote it.
  expectCountersInDoorSys(1);
  EXPECT_EQ(test::readWholeFile(start / "NODE1" / "DOOR32.SYS"), door32);
}

TEST_F(BoardSetups, SocketOnStandardInputWithTelnetNegotiated) {
  comLink("/dev/stdin");
  startDoor({BoardHandover::stdinSocket, true, {"1"}});
  playACallWithADownload(3);
  if (HasFailure()) return;
  expectCountersInDoorSys(3);
}

TEST_F(BoardSetups, PtyOnStandardInput) {
  comLink("/dev/stdin");
  startDoor({BoardHandover::stdinPty, false, {"1"}});
  termios before {};
  ASSERT_EQ(::tcgetattr(caller.ptySlave(), &before), 0);
  playACallWithADownload(1);
  if (HasFailure()) return;
  expectCountersInDoorSys(1);
  // The door drew no local screen on the caller's terminal, and gave the
  // pty back as the board left it.
  termios after {};
  ASSERT_EQ(::tcgetattr(caller.ptySlave(), &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(caller.transcriptTail(1u << 20).find("\\x1B[?1049h"), std::string::npos);
}

TEST_F(BoardSetups, RawTcpStreamInDoor32Sys) {
  comLink(dir.str() + "/no-such-device");
  fs::remove(start / "NODE1" / "DOOR.SYS");
  test::TempDir scratch;
  scratch.write("DOOR32.SYS", door32Sys("2", BoardCaller::kDoor32Handle));
  fs::copy_file(scratch.path() / "DOOR32.SYS", start / "NODE1" / "DOOR32.SYS");
  startDoor({BoardHandover::door32Socket, false, {"1", "--raw-tcp"}});
  playACallWithADownload(1);
  // DOOR32.SYS alone: nothing written back, no DOOR.SYS made.
  EXPECT_FALSE(fs::exists(start / "NODE1" / "DOOR.SYS"));
}

// A UTF-8 caller over telnet whose Zmodem batch goes through ZUP.BAT: the
// screens in Unicode, the transfer through the telnet relay, byte for byte.
TEST_F(BoardSetups, Utf8CallerOnATelnetSocketWithZmodem) {
  comLink("/dev/stdin");
  fs::copy_file(kSource / "examples" / "ZUP.BAT", start / "HOME" / "ZUP.BAT", fs::copy_options::overwrite_existing);
  startDoor({BoardHandover::stdinSocket, true, {"1", "--utf8"}});
  playACallWithADownload(3, true);
  if (HasFailure()) return;
  expectCountersInDoorSys(3);
  // The CD menu's prompt went out with its shade as U+2592.
  EXPECT_NE(caller.transcriptTail(1u << 22).find("Enter CD number: \\xE2\\x96\\x92 Then"), std::string::npos);
}

}  // namespace
}  // namespace kestamor
