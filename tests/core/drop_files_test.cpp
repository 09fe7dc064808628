/*
 * Takes a door through the files the board leaves for a call: readDropFiles loads DOOR.SYS and
 * USERINFO.DAT into the call's state, readPcboardDat settles port, interrupt line and hang-up
 * command, and writeDropFiles hands the minutes used back. The read has to come first, because the
 * write leaves alone a file that was not there at the start or that the board has changed since.
 * The tests use real files in a temporary directory and mostly compare whole contents, so a stray
 * change to any other line shows up.
 */
#include "core/drop_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "core/door.h"
#include "support/door_fixture.h"

namespace kestamor {
namespace {

using test::DoorFixture;

// A DOOR.SYS of 52 lines: "L<n>" on line n unless given.
std::string doorSys(std::map<int, std::string> set, int count = 52) {
  std::string out;
  // Each line, the last one too, ends in CR LF, so the result can be compared byte for byte with a
  // rewritten file.
  for (int n = 1; n <= count; ++n) out += (set.count(n) ? set[n] : "L" + std::to_string(n)) + "\r\n";
  return out;
}

// Eighteen lines with a blank on each side of the text. The blanks show that reading trims the
// values while rewriting leaves the untouched lines as they were.
std::string userInfo() {
  std::string out;
  for (int n = 1; n <= 18; ++n) out += " U" + std::to_string(n) + " \r\n";
  return out;
}

// A remote caller's start: node 1's drop files in NODE1, the log in HOME.
struct DropFixture : DoorFixture {
  DropFixture() : DoorFixture(false) {
    door->call = CallState{};  // nothing read yet, not local
    door->config.nodeLine = 1;
    door->config.dropDirs[1] = dir.str() + "/NODE1";
    door->config.homeDir = dir.str() + "/HOME";
    // The path mixes the host's slashes with a DOS backslash before the file name, so the door has
    // to resolve both in one path.
    door->call.doorSysPath = door->config.dropDirs[1] + "\\DOOR.SYS";
    std::filesystem::create_directories(dir.path() / "HOME");
    std::filesystem::create_directories(dir.path() / "NODE1");
  }
  // Writes by host path, whatever doorSysPath says; a test that changes doorSysPath must place its
  // own file.
  void writeDoorSys(const std::string& bytes) { dir.write("NODE1/DOOR.SYS", bytes); }
};

TEST(ReadDropFilesTest, CallerValues) {
  DropFixture f;
  f.writeDoorSys(doorSys({{1, "COM2:"},
                          {4, " 3 "},
                          {5, "  38400  "},
                          {10, "  JOHN CALLER  "},
                          {15, "20"},
                          {19, " 45"},
                          {20, "GR"},
                          {26, "17"},
                          {31, "2048"},
                          {35, "THE SYSOP"},
                          {37, "23:30"},
                          {46, "25"}}));
  f.dir.write("NODE1/USERINFO.DAT", userInfo());
  readDropFiles(*f.door);
  const CallState& c = f.door->call;
  EXPECT_FALSE(c.local);
  EXPECT_TRUE(c.doorSysRead);
  EXPECT_TRUE(c.userInfoRead);
  // The stored lines are numbered from 1 as in the file, so index 52 is the last one and index 0
  // is no line.
  EXPECT_EQ(c.doorSysLines[10], "JOHN CALLER");
  EXPECT_EQ(c.doorSysLines[52], "L52");
  EXPECT_EQ(c.userInfoLines[1], "U1");
  EXPECT_EQ(c.userInfoLines[18], "U18");
  EXPECT_EQ(c.nodeNumber, "3");
  EXPECT_EQ(c.lineSpeed, "38400");
  EXPECT_EQ(c.userName, "JOHN CALLER");
  EXPECT_EQ(c.securityLevel, "20");
  EXPECT_TRUE(c.ansiColour);
  EXPECT_EQ(c.sysopName, "THE SYSOP");
  EXPECT_EQ(c.eventTime, "23:30");
  EXPECT_EQ(c.filesAvailable, 25);
  EXPECT_EQ(c.bytesAvailable, "2048000");
  EXPECT_EQ(c.timeLimit, 45);
  EXPECT_EQ(c.minutesLeft, 45);
  EXPECT_EQ(c.minutesLeftText, "45");
  EXPECT_EQ(c.doorSysPort, 2);
  EXPECT_EQ(c.port, 2);
}

TEST(ReadDropFilesTest, AllowancesAndModes) {
  struct Case {
    const char* name;
    std::map<int, std::string> lines;
    std::string downloadLimitK, timeLimitText;
    bool localRequested;
    bool local, ansi;
    int files;
    std::string bytes;
    int limit;
    std::string limitText;
  } cases[] = {
      {"remote caller", {{1, "COM1:"}, {31, "2048"}, {46, "25"}, {19, "45"}}, "", "", false, false, false, 25, "2048000", 45, "45"},
      {"com0: in lower case is local", {{1, "com0:"}, {46, "25"}}, "", "", false, true, false, 9999, "99999000", 19, "L19"},
      {"LOCAL on the command line", {{1, "COM1:"}, {46, "25"}}, "", "", true, true, false, 9999, "99999000", 19, "L19"},
      {"user record 1, remote", {{1, "COM1:"}, {26, "1"}, {46, "3"}}, "", "", false, false, false, 9999, "99999000", 19, "L19"},
      {"allowance from CDKEST.CFG", {{1, "COM1:"}, {31, "2048"}}, "500", "", false, false, false, 46, "500000", 19, "L19"},
      {"time limit from CDKEST.CFG", {{1, "COM1:"}, {19, "45"}}, "", "60", false, false, false, 46, "L31000", 60, "60"},
      {"gr in lower case is no colour", {{1, "COM1:"}, {20, "gr"}}, "", "", false, false, false, 46, "L31000", 19, "L19"},
      {"GR is colour", {{1, "COM1:"}, {20, "GR"}}, "", "", false, false, true, 46, "L31000", 19, "L19"},
      {"a file allowance past 16 bits stays", {{1, "COM1:"}, {46, "40000"}}, "", "", false, false, false, 40000,
       "L31000", 19, "L19"},
  };
  // Not const, because the loop fills in the lines that the row leaves out.
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    DropFixture f;
    // Numbers where the case does not set them, so the texts stay readable.
    for (int n : {19, 46})
      if (!c.lines.count(n)) c.lines[n] = std::to_string(n);
    if (!c.lines.count(31)) c.lines[31] = "L31";
    f.door->config.downloadLimitK = c.downloadLimitK;
    f.door->config.timeLimitText = c.timeLimitText;
    f.door->config.localRequested = c.localRequested;
    f.writeDoorSys(doorSys(c.lines));
    readDropFiles(*f.door);
    const CallState& s = f.door->call;
    EXPECT_EQ(s.local, c.local);
    EXPECT_EQ(s.ansiColour, c.ansi);
    EXPECT_EQ(s.filesAvailable, c.files);
    EXPECT_EQ(s.bytesAvailable, c.bytes);
    EXPECT_EQ(s.timeLimit, c.limitText == "L19" ? 19 : c.limit);
    EXPECT_EQ(s.minutesLeftText, c.limitText == "L19" ? "19" : c.limitText);
  }
}

TEST(DropFilesDosPathTest, DosPathsAnyCaseAndTheFileIsReplacedWhereItIs) {
  DropFixture f;
  // The board wrote its files in lower case; DOOR.CFG names them in DOS form.
  f.door->config.dropDirs[1] = "C:\\BBS\\NODE1";
  // Drive C has the temporary directory as its root, so this means HOME below it, and C:\BBS\NODE1
  // has to be matched to the lower-case bbs/node1.
  f.door->config.homeDir = "C:\\HOME";
  f.door->call.doorSysPath = "C:\\BBS\\NODE1\\DOOR.SYS";
  f.dir.write("bbs/node1/door.sys", doorSys({{1, "COM1:"}, {19, "45"}}));
  f.dir.write("bbs/node1/userinfo.dat", userInfo());
  readDropFiles(*f.door);
  EXPECT_TRUE(f.door->call.doorSysRead);
  EXPECT_TRUE(f.door->call.userInfoRead);
  EXPECT_EQ(f.door->call.timeLimit, 45);
  f.door->call.elapsedMinutes = 15;
  writeDropFiles(*f.door);
  EXPECT_EQ(f.dir.read("bbs/node1/door.sys"), doorSys({{1, "COM1:"}, {19, "15"}}));
  EXPECT_NE(f.dir.read("bbs/node1/userinfo.dat").find(" U7 \r\n15\r\n U9 "), std::string::npos);
  // On a file system that tells case apart, a write by the DOS spelling would leave a second,
  // upper-case copy beside the board's own files. Neither the directory nor the file may appear.
  EXPECT_FALSE(f.dir.exists("BBS"));
  EXPECT_FALSE(f.dir.exists("bbs/node1/DOOR.SYS"));
}

TEST(DropFilesDosPathTest, ADriveWithoutADiscIsAMissingDoorSys) {
  DropFixture f;
  // Nothing links drive E here, so the failure comes from the drive and not from the file name; it
  // must still be reported as a missing file.
  f.door->call.doorSysPath = "E:\\NODE1\\DOOR.SYS";
  f.clock.setLocalTime(2026, 12, 22, 10, 0, 0);
  std::string failure;
  // readDropFiles does not return normally here: it ends the door, and runUntilEnd reports that
  // with true. The text is left in the string passed in.
  EXPECT_TRUE(f.runUntilEnd([&] { readDropFiles(*f.door, &failure); }));
  EXPECT_EQ(failure, "File E:\\NODE1\\DOOR.SYS is missing. 12-22-2026 10:00:00");
}

TEST(ReadDropFilesTest, AShortDoorSysLeavesTheRestEmpty) {
  DropFixture f;
  f.writeDoorSys("COM1:\r\n\r\n\r\nNODE");  // four lines, no final line end
  readDropFiles(*f.door);
  const CallState& c = f.door->call;
  EXPECT_TRUE(c.doorSysRead);
  EXPECT_FALSE(c.userInfoRead);  // no USERINFO.DAT: no error, nothing read
  // The fourth line counts although the file stops without a line end.
  EXPECT_EQ(c.nodeNumber, "NODE");
  EXPECT_EQ(c.userName, "");
  EXPECT_EQ(c.eventTime, "");
  EXPECT_FALSE(c.ansiColour);
  EXPECT_EQ(c.filesAvailable, 0);
  EXPECT_EQ(c.bytesAvailable, "000");
  EXPECT_EQ(c.port, 1);
  // No minutes left on the board and no door limit: not a call that ends at
  // the first tick, but a fixed hour, and the sysop is told.
  EXPECT_EQ(c.timeLimit, 60);
  EXPECT_EQ(c.minutesLeft, 60);
  EXPECT_EQ(c.minutesLeftText, "60");
  std::string log = f.dir.read("HOME/ERROR.LOG");
  EXPECT_NE(log.find("File " + c.doorSysPath +
                     " holds no minutes left (line 19) and CDKEST.CFG line 2 no limit: the call is given 60 minutes\r\n"),
            std::string::npos)
      << log;
}

TEST(ReadDropFilesTest, NoMinutesLeftOnTheBoard) {
  struct Case {
    const char* name;
    std::string doorSys;
    std::string doorLimit;
    int limit;
    // Whether the fallback is noted in ERROR.LOG. The other rows must leave no log at all, as the
    // file's mere existence is checked.
    bool told;
  } cases[] = {
      {"line 19 blank", doorSys({{19, "   "}}), "", 60, true},
      {"eighteen lines", doorSys({}, 18), "", 60, true},
      {"the door's limit stands", doorSys({}, 18), "25", 25, false},
      {"the board's zero is the board's", doorSys({{19, "0"}}), "", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DropFixture f;
    f.door->config.timeLimitText = c.doorLimit;
    f.writeDoorSys(c.doorSys);
    readDropFiles(*f.door);
    EXPECT_EQ(f.door->call.timeLimit, c.limit);
    EXPECT_EQ(f.dir.exists("HOME/ERROR.LOG"), c.told);
  }
}

TEST(ReadDropFilesTest, AMissingDoorSysEndsTheDoor) {
  DropFixture f;
  f.dir.write("NODE1/USERINFO.DAT", userInfo());
  // The message ends with date and time, so the clock is fixed before the read.
  f.clock.setLocalTime(2026, 12, 22, 10, 5, 9);
  bool ended = f.runUntilEnd([&] { readDropFiles(*f.door); });
  EXPECT_TRUE(ended);
  std::string text = "File " + f.door->call.doorSysPath + " is missing. 12-22-2026 10:05:09";
  std::string log = f.dir.read("HOME/ERROR.LOG");
  EXPECT_NE(log.find("\r\n" + text + "\r\n"), std::string::npos) << log;
  EXPECT_FALSE(f.door->call.doorSysRead);
  // The caller is sent nothing: the failure goes to the log only.
  EXPECT_EQ(f.takeSent(), "");
  // The exit rewrites no drop file: USERINFO.DAT keeps the board's bytes.
  EXPECT_EQ(f.dir.read("NODE1/USERINFO.DAT"), userInfo());
  EXPECT_FALSE(f.dir.exists("NODE1/DOOR.SYS"));
}

// With a string passed in, the failure text is handed to the caller of readDropFiles. The door
// ends all the same.
TEST(ReadDropFilesTest, AMissingDoorSysIsHandedBack) {
  DropFixture f;
  f.door->call.doorSysPath = "\\DOOR.SYS";  // no DOOR.CFG line selected
  f.clock.setLocalTime(2026, 1, 2, 3, 4, 5);
  std::string failure;
  EXPECT_TRUE(f.runUntilEnd([&] { readDropFiles(*f.door, &failure); }));
  EXPECT_EQ(failure, "File \\DOOR.SYS is missing. 01-02-2026 03:04:05");
}

// Item n holds its own number unless set. That is why rows below that leave out item 56 expect
// "56" as the extra hang-up text.
std::string pcboard(std::map<int, std::string> set, int count = 170) {
  std::string out;
  for (int n = 1; n <= count; ++n) out += (set.count(n) ? set[n] : std::to_string(n)) + "\r\n";
  return out;
}

// Item 52 names the port. Up to 2 the number itself is kept and the interrupt stays 0; above that
// the port becomes the base address from item 160 and the interrupt comes from item 159. "3E8" is
// 3*256 + 14*16 + 8 = 1000. The last digit is read as decimal, so "2EA" is 512 + 224 + 0 = 736,
// and "COM2.6" rounds to 3 and so takes the base address.
TEST(ReadPcboardDatTest, PortInterruptLineAndHangUpCommand) {
  struct Case {
    const char* name;
    std::string file;
    int port, irq;
    // Item 56, taken as it stands, empty included.
    std::string extra;
  } cases[] = {
      {"COM3 on base 3E8 and line 5", pcboard({{52, "COM3"}, {56, "ATZ"}, {159, "5"}, {160, "3E8"}}), 1000, 5, "ATZ"},
      {"COM2 keeps its number", pcboard({{52, "COM2"}, {56, "AT&D2"}, {159, "7"}, {160, "3E8"}}), 2, 0, "AT&D2"},
      {"COM1 needs no more than 56 items", pcboard({{52, "COM1"}, {56, ""}}, 56), 1, 0, ""},
      {"lower-case hex digits count 0", pcboard({{52, "COM4"}, {159, "3"}, {160, "2e8"}}), 512 + 8, 3, "56"},
      {"third character decimal", pcboard({{52, "COM4"}, {159, "3"}, {160, "2EA"}}), 512 + 224, 3, "56"},
      {"no number gives port 0", pcboard({{52, "LOCAL"}}), 0, 0, "56"},
      {"rounded", pcboard({{52, "COM2.6"}, {159, "4.5"}, {160, "3F8"}}), 1016, 4, "56"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DropFixture f;
    // A port is already known, so the LOCAL row shows that a PCBOARD.DAT that can be read replaces
    // it even with 0.
    f.door->call.port = 1;  // from DOOR.SYS
    f.dir.write("PCBOARD.DAT", c.file);
    readPcboardDat(*f.door);
    EXPECT_EQ(f.door->call.port, c.port);
    EXPECT_EQ(f.door->call.irq, c.irq);
    EXPECT_EQ(f.door->call.hangupExtra, c.extra);
    // A file with just 56 items is complete for COM1 and COM2, so it may not be reported as short.
    EXPECT_FALSE(f.dir.exists("HOME/ERROR.LOG"));
  }
}

TEST(ReadPcboardDatTest, MissingOrShortFiles) {
  {
    DropFixture f;  // no PCBOARD.DAT: the DOOR.SYS digit stays
    f.door->call.port = 3;
    readPcboardDat(*f.door);
    EXPECT_EQ(f.door->call.port, 3);
    EXPECT_EQ(f.door->call.irq, 0);
  }
  {
    DropFixture f;  // too short for the port: one clear log line, nothing changed
    f.door->call.port = 3;
    // Forty items stop before both the port in item 52 and the command in item 56; the log names
    // the last one needed.
    f.dir.write("PCBOARD.DAT", pcboard({}, 40));
    readPcboardDat(*f.door);
    EXPECT_EQ(f.door->call.port, 3);
    EXPECT_NE(f.dir.read("HOME/ERROR.LOG").find("File PCBOARD.DAT ends before item 56\r\n"), std::string::npos);
    EXPECT_EQ(f.door->call.errorCount, 1);
  }
  {
    DropFixture f;  // a high port without its base address keeps the number
    // Item 56 is present but 159 and 160 are not. The port falls back to the plain 3 from "COM3",
    // and the gap is still logged.
    f.dir.write("PCBOARD.DAT", pcboard({{52, "COM3"}}, 100));
    readPcboardDat(*f.door);
    EXPECT_EQ(f.door->call.port, 3);
    EXPECT_NE(f.dir.read("HOME/ERROR.LOG").find("File PCBOARD.DAT ends before item 160\r\n"), std::string::npos);
  }
}

// Items end at a comma or at a line end. Blanks before an item are dropped and those after it
// kept, while a quoted item keeps its commas and loses whatever stands between the closing quote
// and the next comma.
TEST(PcboardItemsTest, CommasQuotesAndLineEnds) {
  using V = std::vector<std::string>;
  auto items = [](std::string text, std::size_t max = 100) { return pcboardItems(LineSplitter(text), max); };
  EXPECT_EQ(items("a,b\r\nc\r\n"), (V{"a", "b", "c"}));
  EXPECT_EQ(items("   lead,  x  \r\n"), (V{"lead", "x  "}));
  EXPECT_EQ(items("\"q,uoted\" junk,next\r\n"), (V{"q,uoted", "next"}));
  EXPECT_EQ(items("\"open\r\nnext\r\n"), (V{"open", "next"}));  // a quote closes at the line end
  EXPECT_EQ(items("\r\n\r\nx"), (V{"", "", "x"}));               // empty lines are empty items
  // A comma at the line end opens one more, empty item, but the final line end alone adds none.
  EXPECT_EQ(items("a,\r\n"), (V{"a", ""}));
  // Reading stops once the wanted count is reached, leaving "c" and "d" unread.
  EXPECT_EQ(items("a,b,c,d", 2), (V{"a", "b"}));
}

// roundedValue reads the number at the front of the text, skips blanks before it and ignores what
// follows. Text without a number is 0, while a number past the signed 16-bit limit of 32767 gives
// no value at all, so callers can tell the two apart.
TEST(PcboardValuesTest, RoundedValueAndBaseAddress) {
  EXPECT_EQ(roundedValue("3"), 3);
  EXPECT_EQ(roundedValue("  12abc"), 12);
  EXPECT_EQ(roundedValue("-7"), -7);
  EXPECT_EQ(roundedValue("2.5"), 2);  // halves to the even neighbour
  EXPECT_EQ(roundedValue("3.5"), 4);
  EXPECT_EQ(roundedValue(""), 0);
  EXPECT_EQ(roundedValue("x"), 0);
  EXPECT_EQ(roundedValue("40000"), std::nullopt);
  EXPECT_EQ(roundedValue("99999999999999999999"), std::nullopt);
  EXPECT_EQ(pcboardBaseAddress("3E8"), 1000);
  // 3*256 + 15*16 + 8 = 1016.
  EXPECT_EQ(pcboardBaseAddress("3F8"), 1016);
  EXPECT_EQ(pcboardBaseAddress("2F8"), 760);
  EXPECT_EQ(pcboardBaseAddress("2E8"), 744);
  EXPECT_EQ(pcboardBaseAddress(""), 0);
  // A character that is no hex digit counts 0 instead of failing.
  EXPECT_EQ(pcboardBaseAddress("G"), 0);
}

TEST(WriteDropFilesTest, MinutesUsedGoToDoorSysAndUserInfo) {
  DropFixture f;
  f.writeDoorSys(doorSys({{1, "COM1:"}, {19, "45"}, {29, "  7  "}}));
  f.dir.write("NODE1/USERINFO.DAT", userInfo());
  ::chmod((f.dir.path() / "NODE1/DOOR.SYS").c_str(), 0640);
  readDropFiles(*f.door);
  f.door->call.elapsedMinutes = 15;  // as the minute ticks leave it
  writeDropFiles(*f.door);

  // Only line 19 changes; the others keep the board's blanks.
  EXPECT_EQ(f.dir.read("NODE1/DOOR.SYS"), doorSys({{1, "COM1:"}, {19, "15"}, {29, "  7  "}}));
  std::string expectedInfo;
  for (int n = 1; n <= 18; ++n) expectedInfo += (n == 8 ? "15" : " U" + std::to_string(n) + " ") + "\r\n";
  EXPECT_EQ(f.dir.read("NODE1/USERINFO.DAT"), expectedInfo);
  // Renamed into place: nothing left beside them, the board's mode kept.
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(f.dir.path() / "NODE1")) {
    (void)e;
    ++entries;
  }
  // Just DOOR.SYS and USERINFO.DAT; a temporary file left behind would make it three.
  EXPECT_EQ(entries, 2);
  struct stat st {};
  ASSERT_EQ(::stat((f.dir.path() / "NODE1/DOOR.SYS").c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions set above.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// The minutes used are the minutes spent in the door, whatever limit the call
// had: the door's own limit replaces the board's time, but never what the
// board is told was used.
TEST(WriteDropFilesTest, MinutesUsedWhateverTheLimit) {
  struct Case {
    const char* name;
    std::string boardLeft, doorLimit;
    int elapsed;
    std::string written;
  } cases[] = {
      {"door limit 50, board 3, quit at once", "3", "50", 0, "0"},
      {"door limit 20, board 45, quit at once", "45", "20", 0, "0"},
      {"door limit 20, board 45, seven minutes", "45", "20", 7, "7"},
      {"board's time, fifteen minutes", "45", "", 15, "15"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DropFixture f;
    f.door->config.timeLimitText = c.doorLimit;
    f.writeDoorSys(doorSys({{1, "COM1:"}, {19, c.boardLeft}}));
    f.dir.write("NODE1/USERINFO.DAT", userInfo());
    readDropFiles(*f.door);
    // The elapsed count is a 16-bit field, hence the cast from the row's int.
    f.door->call.elapsedMinutes = static_cast<std::int16_t>(c.elapsed);
    writeDropFiles(*f.door);
    EXPECT_EQ(f.dir.read("NODE1/DOOR.SYS"), doorSys({{1, "COM1:"}, {19, c.written}}));
    EXPECT_NE(f.dir.read("NODE1/USERINFO.DAT").find(" U7 \r\n" + c.written + "\r\n U9 "), std::string::npos);
  }
}

// "COM1:" and 51 empty lines but line 19, the minutes used.
std::string shortRewritten() {
  std::string s = "COM1:\r\n";
  for (int n = 2; n <= 52; ++n) s += (n == 19 ? "0" : "") + std::string("\r\n");
  return s;
}

TEST(WriteDropFilesTest, WhatIsWrittenAndWhen) {
  struct Case {
    const char* name;
    std::string doorSysFile;  // empty: none
    bool local;
    std::string expectDoorSys;  // after the rewrite ("" = as before)
  } cases[] = {
      {"a short DOOR.SYS comes back as 52 lines", "COM1:\r\n", false, shortRewritten()},
      {"a last line without its end gets one", "COM1:", false, shortRewritten()},
      {"lines past 52 stay", doorSys({{19, "45"}}, 60), false, doorSys({{19, "0"}}, 60)},
      {"line ends and blanks the door does not change stay",
       "COM1: \n\r\n  L3\r" + doorSys({{19, "45"}}).substr(12) + "extra\n", false,
       "COM1: \n\r\n  L3\r" + doorSys({{19, "0"}}).substr(12) + "extra\n"},
      {"a local caller's DOOR.SYS is left alone", doorSys({{19, "45"}}), true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DropFixture f;
    f.writeDoorSys(c.doorSysFile);
    readDropFiles(*f.door);
    // Set after the read, so that it is the write that has to notice the local caller.
    f.door->call.local = c.local;
    writeDropFiles(*f.door);
    // An empty expectation means the bytes must equal those first written.
    EXPECT_EQ(f.dir.read("NODE1/DOOR.SYS"), c.expectDoorSys.empty() ? c.doorSysFile : c.expectDoorSys);
    EXPECT_FALSE(f.dir.exists("NODE1/USERINFO.DAT"));  // not there at start: never made
  }
}

TEST(WriteDropFilesTest, UserInfoLinesPastTheEighteenthStay) {
  DropFixture f;
  f.writeDoorSys(doorSys({{19, "45"}}));
  std::string info = userInfo() + "U19\r\nU20 with blanks  \r\n";
  f.dir.write("NODE1/USERINFO.DAT", info);
  readDropFiles(*f.door);
  f.door->call.elapsedMinutes = 3;
  writeDropFiles(*f.door);
  std::string want = info;
  // Swaps the four characters of " U8 " for "3" and keeps the line end; the two extra lines keep
  // even their trailing blanks.
  want.replace(want.find(" U8 "), 4, "3");
  EXPECT_EQ(f.dir.read("NODE1/USERINFO.DAT"), want);
}

TEST(WriteDropFilesTest, ALinkedDropFileIsWrittenThroughToItsTarget) {
  DropFixture f;
  // The board keeps its files elsewhere and links them into the node's
  // directory, one of them through two links.
  f.dir.write("BOARD/door.sys", doorSys({{1, "COM1:"}, {19, "45"}}));
  f.dir.write("BOARD/users/info.dat", userInfo());
  // A relative target counts from the link's own directory, NODE1, and not from the working
  // directory.
  std::filesystem::create_symlink("../BOARD/door.sys", f.dir.path() / "NODE1/DOOR.SYS");
  std::filesystem::create_symlink(f.dir.path() / "BOARD/users/info.dat", f.dir.path() / "BOARD/info-link");
  // Two links lead to info.dat: this relative one, then the absolute info-link.
  std::filesystem::create_symlink("../BOARD/info-link", f.dir.path() / "NODE1/USERINFO.DAT");
  readDropFiles(*f.door);
  f.door->call.elapsedMinutes = 12;
  writeDropFiles(*f.door);
  // Renaming a new file over the link itself would turn it into a plain file and leave the board's
  // real file with the old minutes. All three links must survive.
  EXPECT_TRUE(std::filesystem::is_symlink(f.dir.path() / "NODE1/DOOR.SYS"));
  EXPECT_TRUE(std::filesystem::is_symlink(f.dir.path() / "NODE1/USERINFO.DAT"));
  EXPECT_TRUE(std::filesystem::is_symlink(f.dir.path() / "BOARD/info-link"));
  EXPECT_EQ(f.dir.read("BOARD/door.sys"), doorSys({{1, "COM1:"}, {19, "12"}}));
  EXPECT_NE(f.dir.read("BOARD/users/info.dat").find(" U7 \r\n12\r\n"), std::string::npos);
  // The new files were made beside the targets: nothing left anywhere.
  int entries = 0;
  // is_regular_file follows links, so links are excluded by hand; otherwise the three of them
  // would be counted as files too.
  for (auto& e : std::filesystem::recursive_directory_iterator(f.dir.path())) entries += e.is_regular_file() && !e.is_symlink();
  EXPECT_EQ(entries, 2);
}

// The second call comes with other minutes and another changed line, yet the file must keep the 4
// from the first.
TEST(WriteDropFilesTest, WrittenOncePerCall) {
  DropFixture f;
  f.writeDoorSys(doorSys({{19, "45"}}));
  readDropFiles(*f.door);
  f.door->call.elapsedMinutes = 4;
  writeDropFiles(*f.door);
  std::string first = f.dir.read("NODE1/DOOR.SYS");
  f.door->call.elapsedMinutes = 9;
  f.door->call.doorSysLines[47] = "99";
  writeDropFiles(*f.door);
  EXPECT_EQ(f.dir.read("NODE1/DOOR.SYS"), first);
}

TEST(WriteDropFilesTest, UserInfoRemovedMeanwhileIsNotMadeAgain) {
  DropFixture f;
  f.writeDoorSys(doorSys({{19, "45"}}));
  f.dir.write("NODE1/USERINFO.DAT", userInfo());
  readDropFiles(*f.door);
  // Removed between read and write: the door knows the file was there, but must not create it
  // again.
  std::filesystem::remove(f.dir.path() / "NODE1/USERINFO.DAT");
  writeDropFiles(*f.door);
  EXPECT_FALSE(f.dir.exists("NODE1/USERINFO.DAT"));
  // DOOR.SYS still gets its zero minutes, so one lost file does not stop the other from being
  // written.
  EXPECT_NE(f.dir.read("NODE1/DOOR.SYS").find("\r\n0\r\n"), std::string::npos);
}

// The board wrote a node's files anew for a newer call while this door
// still ran: they are that call's, and get nothing back from this one.
TEST(WriteDropFilesTest, AFileTheBoardWroteAnewGetsNothingBack) {
  struct Case {
    const char* name;
    // Stands in for the board between read and write, and is run on both files. The rows differ in
    // what gives the change away: the file's identity, its size or its time of change.
    std::function<void(test::TempDir&, const std::string&)> change;
    bool writtenBack;
  } cases[] = {
      {"left alone", [](test::TempDir&, const std::string&) {}, true},
      {"replaced by another file of the same bytes",
       [](test::TempDir& d, const std::string& file) {
         // Made beside it and renamed over it, so the inode cannot be the old one's.
         d.write(file + ".new", d.read(file));
         std::filesystem::rename(d.path() / (file + ".new"), d.path() / file);
       },
       false},
      {"rewritten in place, longer",
       [](test::TempDir& d, const std::string& file) {
         // Appending keeps the same file and makes it longer.
         std::ofstream(d.path() / file, std::ios::binary | std::ios::app) << "NEXT CALLER\r\n";
       },
       false},
      {"rewritten in place, as long, later",
       [](test::TempDir& d, const std::string& file) {
         std::string bytes = d.read(file);
         // Picks a first byte that differs from the present one, whatever that is, without
         // changing the length.
         bytes[0] = bytes[0] == 'X' ? 'Y' : 'X';
         std::ofstream(d.path() / file, std::ios::binary | std::ios::trunc) << bytes;
         // Moves the time two seconds on, so the change shows even where file times are coarse and
         // the test runs within one tick.
         std::filesystem::last_write_time(d.path() / file,
                                          std::filesystem::last_write_time(d.path() / file) + std::chrono::seconds(2));
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DropFixture f;
    f.writeDoorSys(doorSys({{19, "45"}}));
    f.dir.write("NODE1/USERINFO.DAT", userInfo());
    readDropFiles(*f.door);
    f.door->call.elapsedMinutes = 15;
    c.change(f.dir, "NODE1/DOOR.SYS");
    c.change(f.dir, "NODE1/USERINFO.DAT");
    // Taken after the change, so that only what writeDropFiles does can make a difference.
    std::string doorSysBefore = f.dir.read("NODE1/DOOR.SYS");
    std::string userInfoBefore = f.dir.read("NODE1/USERINFO.DAT");
    writeDropFiles(*f.door);
    EXPECT_EQ(f.dir.read("NODE1/DOOR.SYS") != doorSysBefore, c.writtenBack);
    EXPECT_EQ(f.dir.read("NODE1/USERINFO.DAT") != userInfoBefore, c.writtenBack);
    // In the row left alone there may be no log at all.
    std::string log = f.dir.exists("HOME/ERROR.LOG") ? f.dir.read("HOME/ERROR.LOG") : "";
    for (const char* name : {"DOOR.SYS", "USERINFO.DAT"}) {
      std::string told = std::string(name) +
                         " was written anew by the board after this call read it (a newer call on the node): nothing "
                         "is written back to it";
      // Each file refused is named in the log, and a file written back is not.
      EXPECT_EQ(log.find(told) != std::string::npos, !c.writtenBack) << log;
    }
  }
}

TEST(WriteDropFilesTest, AFailedWriteKeepsTheOldFile) {
  DropFixture f;
  std::string original = doorSys({{19, "45"}});
  f.writeDoorSys(original);
  readDropFiles(*f.door);
  f.door->call.elapsedMinutes = 15;
  // The drop-file directory has gone: the new file cannot be made beside it.
  f.door->call.doorSysPath = f.dir.str() + "/GONE\\DOOR.SYS";
  writeDropFiles(*f.door);
  EXPECT_EQ(f.dir.read("NODE1/DOOR.SYS"), original);
  std::string log = f.dir.read("HOME/ERROR.LOG");
  EXPECT_NE(log.find("GONE\\DOOR.SYS cannot be written"), std::string::npos) << log;
  // The failure is counted and logged, but the door goes on.
  EXPECT_EQ(f.door->call.errorCount, 1);
}

}  // namespace
}  // namespace kestamor
