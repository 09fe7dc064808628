/*
 * Checks the download manager's statistics window and protocol menu, both on the sysop's screen
 * and in the bytes sent to the caller. Row texts are tested directly through statisticsRow; the
 * other tests queue keys on the fixture's script, start the manager with run and then look at what
 * was drawn, sent, tagged or charged. Script steps are taken in order, so a call step queued
 * before a key sees the screen while the manager waits for that key. The script has to be
 * complete, down to the key that leaves, before run starts.
 */
#include "download/download_window.h"

#include <gtest/gtest.h>

#include "download/download_fixture.h"

namespace kestamor {
namespace {

using test::DownloadFixture;

// The vertical border in code page 437. As a std::string it can be joined to literals with + in
// the expected rows.
const std::string kV = "\xB3";

// n must not be negative: the cast would turn -1 into the largest size_t and the string
// constructor would throw.
std::string bl(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

TEST(StatisticsWindowTest, RowsAreFiftyCharactersWithTheNumbersInPlace) {
  DownloadFixture f;
  f.door->call.filesAvailable = 10;
  f.door->call.bytesAvailable = "5000000";
  // The sizes add up to the 1234567 of row 17, and the three tags give the 3 of row 14.
  f.tag("A.ZIP", 1000000);
  f.tag("B.ZIP", 200000);
  f.tag("C.ZIP", 34567);
  // The top border's literal is split after \xC4 because the F of "File" is a hex digit and would
  // be read as part of the escape.
  struct Case {
    int row;
    std::string text;
  } cases[] = {
      {11, "\xDA\xC4" "File Statistics" + std::string(32, '\xC4') + "\xBF"},
      {12, kV + bl(48) + kV},
      {13, kV + " Files Available to Download: 10" + bl(16) + kV},
      {14, kV + " Files Tagged: 3" + bl(32) + kV},
      {15, kV + bl(48) + kV},
      {16, kV + " Bytes Available to Download: 5000000" + bl(11) + kV},
      {17, kV + " Bytes Tagged: 1234567" + bl(26) + kV},
      {18, kV + bl(48) + kV},
      {19, kV + bl(48) + kV},
      {20, kV + " [D]ownload Files     [C]lear Tagged     [M]ain " + kV},
      {21, "\xC0" + std::string(48, '\xC4') + "\xD9"},
  };
  for (const Case& c : cases) {
    std::string row = statisticsRow(*f.door, f.door->tags, c.row);
    EXPECT_EQ(row, c.text) << "row " << c.row;
    EXPECT_EQ(row.size(), 50u) << "row " << c.row;
  }
}

// The label with its spaces takes 30 characters, so 0 is followed by 17 blanks and 9999 by 14,
// which fills the 48 columns between the borders in both cases.
TEST(StatisticsWindowTest, NegativeAndZeroNumbersKeepTheBorder) {
  DownloadFixture f;
  struct Case {
    std::int16_t files;
    std::string text;
  } cases[] = {
      {0, kV + " Files Available to Download: 0" + bl(17) + kV},
      {-1, kV + " Files Available to Download: -1" + bl(17) + kV},
      {9999, kV + " Files Available to Download: 9999" + bl(14) + kV},
  };
  for (const Case& c : cases) {
    f.door->call.filesAvailable = c.files;
    EXPECT_EQ(statisticsRow(*f.door, f.door->tags, 13), c.text);
  }
}

TEST(StatisticsWindowTest, DrawnOnBothSidesThenTheScreenComesBack) {
  DownloadFixture f;
  f.door->term.localAt(5, 5);
  f.door->term.localWrite("underneath");
  // Has to be a copy, taken before run, because the window draws over term.screen itself.
  const ScreenModel before = f.door->term.screen;
  bool drawn = false;
  f.script.call([&] {
    // While the window waits for its key.
    EXPECT_EQ(f.door->term.screen.rowText(13, 15, 50), statisticsRow(*f.door, f.door->tags, 13));
    EXPECT_EQ(f.door->term.screen.at(13, 15).attr, 0x5F);  // bright white on magenta
    drawn = true;
  });
  f.script.remote("M");
  f.run(1);
  EXPECT_TRUE(drawn);
  std::string sent = f.takeSent();
  std::string expected = "\x1b[0;45m";
  for (int r = 11; r <= 21; ++r)
    expected += "\x1b[" + std::to_string(r) + ";15f\x1b[1;37m" + statisticsRow(*f.door, f.door->tags, r);
  expected += "\x1b[0;40m";
  // The whole output is compared, so putting the old screen back must send the caller nothing
  // after the colour reset that follows row 21.
  EXPECT_EQ(sent, expected);
  // The screen above the sysop's bar as it was; the bar itself is drawn
  // afresh, with the figures the window left.
  for (int r = 1; r <= 23; ++r) EXPECT_EQ(f.door->term.screen.rowText(r), before.rowText(r)) << "row " << r;
  EXPECT_NE(f.row(25).find("Minutes Remaining"), std::string::npos) << f.row(25);
}

TEST(StatisticsWindowTest, MonochromePaletteDrawsBlackOnWhite) {
  DownloadFixture f;
  f.door->term.palette.fill(7);
  f.door->term.palette[0] = 0;
  f.door->term.palette[15] = 15;
  std::uint8_t attr = 0;
  // The attribute is picked up while the window is still up; once the m is taken, the window
  // closes.
  f.script.call([&] { attr = f.door->term.screen.at(11, 15).attr; }).remote("m");
  f.run(1);
  EXPECT_EQ(attr, 0x70);
}

// The menu reuses the statistics window's frame: it blanks the inside of rows 13 to 19, writes a
// new title over row 11 and lists the choices from row 15. On row 20 it blanks only 17 characters
// from column 16, which removes "[D]ownload Files" and keeps the other two keys.
const std::string kProtocolMenu =
    "\x1b[13;16f\x1b[1;37m" + bl(45) + "\x1b[14;16f\x1b[1;37m" + bl(45) + "\x1b[15;16f\x1b[1;37m" + bl(45) +
    "\x1b[16;16f\x1b[1;37m" + bl(45) + "\x1b[17;16f\x1b[1;37m" + bl(45) + "\x1b[18;16f\x1b[1;37m" + bl(45) +
    "\x1b[19;16f\x1b[1;37m" + bl(45) + "\x1b[11;15f\x1b[1;37m\xDA\xC4Transfer Protocols\xC4" +
    "\x1b[13;18f\x1b[1;37mPlease select a download protocol:" + "\x1b[15;18f\x1b[1;37m[X]modem 1k" +
    "\x1b[16;18f\x1b[1;37m[Y]modem batch" + "\x1b[17;18f\x1b[1;37m[G]Ymodem-G batch" +
    "\x1b[18;18f\x1b[1;37m[Z]modem batch" + "\x1b[20;16f\x1b[1;37m" + bl(17);

TEST(ProtocolMenuTest, ShownOnBothSides) {
  DownloadFixture f;
  f.tag("A.ZIP", 10);
  std::string local20;
  f.script.remote("D").call([&] { local20 = f.door->term.screen.rowText(20, 15, 50); }).remote("M");
  f.run(1);
  std::string sent = f.takeSent();
  EXPECT_NE(sent.find(kProtocolMenu), std::string::npos);
  // The 22 blanks are the 17 just cleared plus the 5 that already stood before "[C]lear Tagged".
  EXPECT_EQ(local20, kV + bl(22) + "[C]lear Tagged     [M]ain " + kV);
  // The screen comes back above the sysop's bar, which is drawn afresh.
  for (int r = 1; r <= 23; ++r)
    EXPECT_EQ(f.door->term.screen.rowText(r), f.door->term.savedScreen.rowText(r)) << "row " << r;
}

// --protocols: only what the board can carry is shown and taken, from row
// 15 down in the menu's order; the other letters are no keys.
TEST(ProtocolMenuTest, OnlyTheOfferedProtocols) {
  // "ZX" is given in the reverse of the menu's order on purpose: X must still come out on row 15
  // and Z on row 16.
  struct Case {
    std::string protocols;
    std::string rows;     // rows 15 and on as sent
    std::string ignored;  // keys that do nothing in the menu
  } cases[] = {
      {"Z", "\x1b[15;18f\x1b[1;37m[Z]modem batch\x1b[20;16f", "XxYyGg"},
      {"ZX", "\x1b[15;18f\x1b[1;37m[X]modem 1k\x1b[16;18f\x1b[1;37m[Z]modem batch\x1b[20;16f", "YyGg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.protocols);
    DownloadFixture f;
    f.door->config.protocols = c.protocols;
    f.tag("A.ZIP", 10);
    f.script.remote("D");
    for (char k : c.ignored) f.script.remote(std::string(1, k));
    f.script.remote("M");
    f.run(1);
    std::string sent = f.takeSent();
    // The expected rows end with the move to row 20, so a match also proves that no further
    // protocol follows the last one offered.
    EXPECT_NE(sent.find("Please select a download protocol:" + c.rows), std::string::npos) << sent;
    EXPECT_TRUE(f.sends.empty());
    EXPECT_TRUE(f.children.empty());
    // Shows that the ignored letters were really read and that the menu was still waiting when M
    // came.
    EXPECT_TRUE(f.script.exhausted());
  }
}

// Keys that leave without logging, charging or sending anything.
TEST(DownloadKeysTest, LeavingKeysChargeNothing) {
  struct Case {
    const char* what;
    std::vector<std::string> keys;
    bool tagsCleared;
    bool menuShown;
  } cases[] = {
      {"M in the window", {"M"}, false, false},
      {"m in the window", {"m"}, false, false},
      {"C in the window", {"C"}, true, false},
      {"c in the window", {"c"}, true, false},
      {"ESC in the window is ignored", {"\x1b", "Q", "M"}, false, false},
      {"C in the protocol menu", {"D", "C"}, true, true},
      {"ESC leaves the protocol menu", {"D", "\x1b"}, false, true},
      {"R leaves the protocol menu", {"d", "r"}, false, true},
      {"M leaves the protocol menu", {"D", "M"}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DownloadFixture f;
    // Logging is switched on so that the missing ACTIVITY.LOG below shows that nothing was logged,
    // not that logging was off.
    f.door->config.activityLog = 1;
    f.tag("A.ZIP", 1000);
    f.tag("B.ZIP", 2000);
    for (const std::string& k : c.keys) f.script.remote(k);
    f.run(1);
    std::string sent = f.takeSent();
    EXPECT_EQ(sent.find("\xDA\xC4Transfer Protocols") != std::string::npos, c.menuShown);
    EXPECT_EQ(sent.find("Auto Log Off"), std::string::npos);
    EXPECT_EQ(f.door->tags.count(), c.tagsCleared ? 0 : 2);
    EXPECT_EQ(f.door->tags.byteTotal, c.tagsCleared ? 0 : 3000);
    EXPECT_EQ(f.door->call.filesAvailable, 10);
    EXPECT_EQ(f.door->call.bytesAvailable, "5000000");
    EXPECT_FALSE(f.dir.exists("HOME/ACTIVITY.LOG"));
    EXPECT_TRUE(f.sends.empty());
    EXPECT_TRUE(f.script.exhausted());
  }
}

TEST(DownloadKeysTest, KeysFromTheLocalKeyboardWorkAsTheCallersDo) {
  DownloadFixture f;
  f.tag("A.ZIP", 1000);
  // D opens the protocol menu and c clears the tags from there, so both waits for a key are
  // covered.
  f.script.local("D").local("c");
  f.run(1);
  EXPECT_EQ(f.door->tags.count(), 0);
}

// No file is tagged before run, so choosing D and then Y must lead neither to the "Auto Log Off"
// text nor to a call to the sender.
TEST(DownloadKeysTest, NothingTaggedLogsAndClosesWithoutATransfer) {
  DownloadFixture f;
  f.script.remote("D").remote("Y");
  f.run(1);
  EXPECT_EQ(f.takeSent().find("Auto Log Off"), std::string::npos);
  EXPECT_TRUE(f.sends.empty());
}

}  // namespace
}  // namespace kestamor
