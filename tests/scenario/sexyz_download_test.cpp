// The caller's own transfer program on the real door: sexyz (the receiver
// of the terminal most callers use) takes each of the door's protocols,
// XModem-1K, YModem batch and YModem-G, on a pty and on a telnet socket.
// The files arrive byte for byte and the board's counters go up by what
// arrived (DOOR.SYS written back).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "scenario/board_call_fixture.h"
#include "scenario/board_caller.h"
#include "scenario/e2e_caller.h"
#include "support/door_fixture.h"
#include "support/processes.h"
#include "support/real_peers.h"
#include "support/sample_start.h"

namespace kestamor {
namespace {

namespace fs = std::filesystem;
using test::BoardCaller;
using test::BoardHandover;

// What the door's list shows for the tagged files, and what they hold.
struct Tagged {
  const char* letter;
  const char* name;
  std::string bytes;
};

// Every byte value (the ones a line may eat or double among them: XON,
// XOFF, CAN, CR, 0xFF), in sizes that end in a short block.
std::string everyByte(std::size_t size, unsigned seed) {
  std::string s;
  for (std::size_t i = 0; i < size; ++i) s.push_back(static_cast<char>((i * 37 + seed + i / 256) & 0xFF));
  return s;
}

struct Protocol {
  const char* name;
  const char* key;
  bool batch;  // YModem: every tagged file in one run; XModem: one file
  // After sexyz: "FILE" stands for the file it writes, "DIR/" for its folder.
  std::vector<std::string> receiver;
};

const Protocol kProtocols[] = {
    {"Xmodem1K", "X", false, {"-y", "rc", "FILE"}},
    {"YmodemBatch", "Y", true, {"-y", "ry", "DIR/"}},
    {"YmodemG", "G", true, {"-y", "rg", "DIR/"}},
};

struct Line {
  const char* name;
  BoardHandover handover;
};

const Line kLines[] = {{"Pty", BoardHandover::stdinPty}, {"Telnet", BoardHandover::stdinSocket}};

class SexyzCall : public test::BoardCallTest {
 protected:
  void SetUp() override {
    test::copySampleStart(start);
    fs::create_directories(received);
    fs::remove(start / "dosdevices" / "com1");
    fs::create_symlink("/dev/stdin", start / "dosdevices" / "com1");
    for (const Tagged& t : tagged) dir.write(std::string("start/CDS/DISC1/001A/") + t.name, t.bytes);
  }

  // The door started on the line, CD 1 and directory 1 opened, the first
  // `files` files tagged and the download window's protocol chosen.
  void tagAndChoose(BoardHandover handover, std::size_t files, const std::string& key) {
    std::string why;
    ASSERT_TRUE(caller.start({handover, true, {"1"}}, KESTAMOR_BINARY, start, dir.path() / "door-output.txt", &why))
        << why;
    openFirstDirectory();
    for (std::size_t i = 0; i < files; ++i) tag(tagged[i].letter);
    chooseProtocol(key);
  }

  // After the transfer: back at the directory list, M and Q; the door ends
  // well and the board's counters went up by `files`.
  void leaveAndCheckCounters(std::size_t files) {
    leaveThroughTheCdMenu();
    if (HasFatalFailure()) return;
    const fs::path doorSys = start / "NODE1" / "DOOR.SYS";
    EXPECT_EQ(test::fileLine(doorSys, 47), std::to_string(2 + files));
    EXPECT_EQ(test::fileLine(doorSys, 29), std::to_string(40 + files));
    // The kilobytes are the catalogue's sizes as tagged: under 1000 bytes for
    // both files.
    EXPECT_EQ(test::fileLine(doorSys, 49), "901");
    EXPECT_EQ(test::readWholeFile(start / "HOME" / "ERROR.LOG"), "");
  }

  // README.TXT and NOTES.TXT of the sample's first directory, rewritten.
  std::vector<Tagged> tagged{{"A", "README.TXT", everyByte(9 * 256 + 77, 0)},
                             {"B", "NOTES.TXT", everyByte(40000 + 300, 11)}};
};

class SexyzDownload : public SexyzCall, public ::testing::WithParamInterface<std::tuple<Line, Protocol>> {};

TEST_P(SexyzDownload, FilesArriveWholeAndAreCharged) {
  KESTAMOR_REAL_PEER(sexyz, "sexyz");
  const auto& [line, protocol] = GetParam();
  const std::size_t files = protocol.batch ? tagged.size() : 1;
  tagAndChoose(line.handover, files, protocol.key);
  expect("\x1b[0;35m\x1b[20;18f\x1b[1;37m");
  if (HasFatalFailure()) return;
  std::vector<std::string> argv{sexyz.path};
  for (const std::string& a : protocol.receiver)
    argv.push_back(a == "FILE" ? (received / tagged[0].name).string() : a == "DIR/" ? received.string() + "/" : a);
  const int status = caller.runReceiver(argv, received, dir.path() / "receiver.txt");
  ASSERT_EQ(status, 0) << test::readWholeFile(dir.path() / "receiver.txt") << caller.transcriptTail();
  for (std::size_t i = 0; i < files; ++i) {
    std::string want = tagged[i].bytes;
    // XModem knows no length: the last block arrives with its fill.
    if (!protocol.batch) want.append((1024 - want.size() % 1024) % 1024, '\x1A');
    EXPECT_TRUE(test::readWholeFile(received / tagged[i].name) == want) << tagged[i].name << " arrived changed";
  }
  leaveAndCheckCounters(files);
}

INSTANTIATE_TEST_SUITE_P(LinesAndProtocols, SexyzDownload,
                         ::testing::Combine(::testing::ValuesIn(kLines), ::testing::ValuesIn(kProtocols)),
                         [](const auto& p) {
                           return std::string(std::get<0>(p.param).name) + std::get<1>(p.param).name;
                         });


// sexyz as ZUP.BAT's Zmodem sender, with the two lines examples/ZUP.BAT's
// notes give for it, on a telnet line (ZUP.BAT gets a socket of its own) to
// the caller's rz: the tagged file's name starts with a digit, which sexyz
// would take for its socket number were it not given as ./NAME.
TEST_F(SexyzCall, IsZupBatsSenderOnATelnetLineWithTheNotedCommandLine) {
  KESTAMOR_REAL_PEER(sexyz, "sexyz");
  ASSERT_TRUE(test::onPath("rz")) << "rz (lrzsz) is not installed; scripts/setup.sh installs it";
  const std::string example = test::readWholeFile(fs::path(KESTAMOR_SOURCE_DIR) / "examples" / "ZUP.BAT");
  const std::string szLine = "exec sz -b -e -y -- \"$@\" 2>/dev/null\n";
  const std::string noted = "#   for f in \"$@\"; do set -- \"$@\" \"./$f\"; shift; done\n#   exec sexyz -8 sz \"$@\" 2>/dev/null\n";
  ASSERT_NE(example.find(szLine), std::string::npos) << example;
  ASSERT_NE(example.find(noted), std::string::npos) << "the notes no longer give the lines for sexyz:\n" << example;
  std::string lines = noted;
  for (std::size_t at; (at = lines.find("#   ")) != std::string::npos;) lines.erase(at, 4);
  lines.replace(lines.find("exec sexyz"), 10, "exec '" + sexyz.path + "'");
  std::string zupBat = example;
  zupBat.replace(zupBat.find(szLine), szLine.size(), lines);
  dir.write("start/HOME/ZUP.BAT", zupBat);
  // README.TXT becomes 4DOS.TXT, on the disc and in the file list.
  fs::rename(start / "CDS" / "DISC1" / "001A" / "README.TXT", start / "CDS" / "DISC1" / "001A" / "4DOS.TXT");
  std::string list = test::readWholeFile(start / "HOME" / "DESC1" / "DIR1");
  ASSERT_EQ(list.compare(0, 12, "README.TXT  "), 0) << list;
  list.replace(0, 12, "4DOS.TXT    ");
  dir.write("start/HOME/DESC1/DIR1", list);
  tagged[0].name = "4DOS.TXT";

  tagAndChoose(BoardHandover::stdinSocket, 1, "Z");
  expect("\x1b[20;18f\x1b[0;35m");
  if (HasFatalFailure()) return;
  const int status = caller.runReceiver({"rz", "-y", "-vv"}, received, dir.path() / "receiver.txt");
  ASSERT_EQ(status, 0) << test::readWholeFile(dir.path() / "receiver.txt") << caller.transcriptTail();
  EXPECT_TRUE(test::readWholeFile(received / "4DOS.TXT") == tagged[0].bytes) << "4DOS.TXT arrived changed";
  leaveAndCheckCounters(1);
}

}  // namespace
}  // namespace kestamor
