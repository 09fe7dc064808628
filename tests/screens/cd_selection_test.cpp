/*
 * Checks what becomes of a digit typed at a CD menu page: the CD opens, the prompt starts again,
 * or the caller is told why not. Each test builds a small library, picks a CD and reads the result
 * from the Entry returned, the door's state, the bytes sent and the time passed on the library's
 * clock. What is sent piles up until it is taken, so the tests take it after the pick they are
 * checking. The file allowance outlives a single pick, and its test therefore goes through several
 * CDs and back to the menu.
 */
#include "screens/cd_selection.h"

#include <gtest/gtest.h>

#include "library_fixture.h"

namespace kestamor {
namespace {

using test::cdLine;
using test::Library;

// Both notices blank 65 columns of row 23 and return to column 1 before writing, so nothing of a
// longer text stays behind them.
const std::string kOffLineNotice =
    "\x1b[23;1f" + std::string(65, ' ') + "\x1b[23;1f\x1b[1;37mThis CD is OFF line!  Requests are accepted!";
const std::string kRefusal =
    "\x1b[23;1f" + std::string(65, ' ') + "\x1b[23;1f\x1b[1;37mSorry! That CD has a Security level limit!";
// The prompt starts in column 6 and its text up to the marker is 17 characters long, so the marker
// stands in column 6 + 17 = 23. The last move puts the cursor back on it for the next digit.
const std::string kPromptRedraw = "\x1b[21;1f" + std::string(78, ' ') + "\x1b[23;1f" + std::string(78, ' ') +
                                  "\x1b[21;6f\x1b[0;37mEnter CD number: \xB1 Then press ENTER" +
                                  "\x1b[21;23f\x1b[1;37m";

// The CD is (page - 1) * 6 + digit: page 2 with 3 gives 9, page 3 with 6 gives 18. A result of 0
// or past the last CD restarts the prompt without sending anything or choosing a CD.
TEST(CdSelectionTest, TheDigitCountsFromTheMenuPage) {
  struct Case {
    int page;
    char digit;
    int cdCount;
    Entry want;
    int cd;
  };
  const Case cases[] = {
      {2, '3', 9, Entry::loadDirectoryList, 9},
      {2, '3', 8, Entry::promptRestart, 0},
      {1, '1', 1, Entry::loadDirectoryList, 1},
      {1, '6', 6, Entry::loadDirectoryList, 6},
      {3, '6', 18, Entry::loadDirectoryList, 18},
      {1, '0', 9, Entry::promptRestart, 0},  // names no CD
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.page) + "/" + c.digit + " of " + std::to_string(c.cdCount));
    Library lib;
    for (int n = 1; n <= c.cdCount; ++n) lib.addCd(n, cdLine("CD " + std::to_string(n), '0', "0"));
    EXPECT_EQ(lib.pick(c.page, c.digit), c.want);
    EXPECT_EQ(lib.door->browse.cdNumber, c.cd);
    if (c.want == Entry::loadDirectoryList) {
      EXPECT_EQ(lib.door->browse.descDir, "C:\\HOME\\DESC" + std::to_string(c.cd));
    } else {
      EXPECT_EQ(lib.takeSent(), "");  // nothing shown
    }
  }
}

// The pick itself sets the work directory, and a local call gets one outside HOME.
TEST(CdSelectionTest, WorkDirectoryForRemoteAndLocalCalls) {
  Library remote;
  remote.addCd(1, cdLine("A", '0', "0"));
  remote.pick(1, '1');
  EXPECT_EQ(remote.door->call.workDir, "C:\\HOME\\WORK3");

  Library local(false);
  local.addCd(1, cdLine("A", '0', "0"));
  local.pick(1, '1');
  EXPECT_EQ(local.door->call.workDir, "C:\\LOCALWRK");
}

// In mode 0 the lists are looked for on the disc, in a folder named by the CD's three-digit number
// and an A. The false keeps addCd from making the folder under HOME, and cd in the test's folder
// stands for drive E:.
TEST(CdSelectionTest, DescriptionDirectoryOnTheDiscInMode0) {
  Library lib;
  lib.door->config.descMode = 0;
  lib.addCd(1, cdLine("A", '0', "0"), false);
  lib.addCd(2, cdLine("B", '0', "0"), false);
  std::filesystem::create_directories(lib.dir.path() / "cd" / "002A");
  EXPECT_EQ(lib.pick(1, '2'), Entry::loadDirectoryList);
  EXPECT_EQ(lib.door->browse.descDir, "E:\\002A");
  // CD 1 has no 001A on its disc: told, and back to the CD menu.
  EXPECT_EQ(lib.pick(1, '1'), Entry::menuEntry);
  // The failed pick clears the directory, so E:\002A from the pick before does not stay in force.
  EXPECT_EQ(lib.door->browse.descDir, "");
  EXPECT_TRUE(lib.logged("Files E:\\001A\\DIR and E:\\001A\\DISK.BBS are missing: there is no folder E:\\001A"));
}

// A CD line added before its catalogue was built: the caller is told as for
// a missing list (never a silent bounce to the menu), and the sysop reads
// both names and what to run.
TEST(CdSelectionTest, AMissingDescriptionDirectoryIsToldAsAMissingList) {
  Library lib;
  lib.addCd(1, cdLine("Levels", '0', "20"), false);
  lib.door->call.securityLevel = "10";  // too low as well: the missing list is said first
  const std::int64_t before = lib.clock.monotonicMs();
  EXPECT_EQ(lib.pick(1, '1'), Entry::menuEntry);
  const std::string text = "Sorry! The directory file seems to be missing! Please select another CD.";
  // This text is 72 characters long, more than the 65 columns the other notices blank, and 78 are
  // blanked for it. It also stays on row 23 after its pause, where a refusal puts the old row
  // back.
  EXPECT_EQ(lib.takeSent(), "\x1b[23;1f" + std::string(78, ' ') + "\x1b[23;1f\x1b[1;37m" + text);
  EXPECT_EQ(lib.row(23).substr(0, text.size()), text);
  EXPECT_EQ(lib.clock.monotonicMs() - before, 5000);
  EXPECT_EQ(lib.door->browse.descDir, "");
  EXPECT_TRUE(lib.logged(
      "Files C:\\HOME\\DESC1\\DIR and C:\\HOME\\DESC1\\DISK.BBS are missing: there is no folder C:\\HOME\\DESC1 "
      "(kestamor-catalog build 1 writes them)"));
}

// Levels are compared as numbers, and a caller at or above the CD's level passes. Below it the
// sysop level decides: 9500 lets the caller in with no files to take, another value refuses. In 16
// bits 40000 would turn into -25536 and fail against 9000, and 75036 - 65536 = 9500 would switch
// on the restricted browse.
TEST(CdSelectionTest, SecurityRules) {
  struct Case {
    const char* what;
    std::string sysop, caller, cdLevel;
    bool descDir;
    Entry want;
    int filesAfter;
    bool refused;
  };
  const Case cases[] = {
      {"caller at the sysop level opens any CD", "100", "100", "9000", true, Entry::loadDirectoryList, 25, false},
      {"empty sysop level and level 0 open every CD", "", "0", "50", true, Entry::loadDirectoryList, 25, false},
      {"below the CD's level is refused", "100", "10", "20", true, Entry::markerRedraw, 25, true},
      {"at the CD's level passes", "100", "20", "20", true, Entry::loadDirectoryList, 25, false},
      {"9500: below the level browses without an allowance", "9500", "10", "20", true, Entry::loadDirectoryList, 0,
       false},
      {"9500: above the level keeps the allowance", "9500", "30", "20", true, Entry::loadDirectoryList, 25, false},
      // Levels are whole numbers: none wraps at 16 bits.
      {"a caller's level above 32767 passes a lower CD level", "100", "40000", "9000", true, Entry::loadDirectoryList,
       25, false},
      {"a sysop level whose low 16 bits read 9500 is no 9500", "75036", "10", "20", true, Entry::markerRedraw, 25,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Library lib;
    lib.door->config.sysopLevel = c.sysop;
    lib.door->call.securityLevel = c.caller;
    lib.addCd(1, cdLine("Levels", '0', c.cdLevel), c.descDir);
    // Something must be on the screen before the pick, so that its return after a refusal can be
    // seen.
    lib.door->term.localAt(1, 1);
    lib.door->term.localWrite("CD MENU");
    const std::int64_t before = lib.clock.monotonicMs();
    EXPECT_EQ(lib.pick(1, '1'), c.want);
    EXPECT_EQ(lib.door->call.filesAvailable, c.filesAfter);
    const std::string sent = lib.takeSent();
    if (c.refused) {
      EXPECT_EQ(sent, kRefusal + kPromptRedraw);
      EXPECT_EQ(lib.clock.monotonicMs() - before, 3000);
      EXPECT_EQ(lib.door->term.entryField, "");
      EXPECT_EQ(lib.row(23), std::string(80, ' '));  // the menu comes back as saved
      EXPECT_EQ(lib.row(1).substr(0, 7), "CD MENU");
    } else {
      // A restricted browse is silent too: the caller gets no notice and no pause, only an
      // allowance of 0.
      EXPECT_EQ(sent, "");
      EXPECT_EQ(lib.clock.monotonicMs(), before);
    }
  }
}

TEST(CdSelectionTest, OffLineNoticeThenTheDirectoryList) {
  Library lib;
  lib.addCd(1, cdLine("Archive disc", '1', "0"));
  const std::int64_t before = lib.clock.monotonicMs();
  EXPECT_EQ(lib.pick(1, '1'), Entry::loadDirectoryList);
  EXPECT_TRUE(lib.door->browse.offLine);
  EXPECT_EQ(lib.takeSent(), kOffLineNotice);
  EXPECT_EQ(lib.clock.monotonicMs() - before, 3000);
  EXPECT_EQ(lib.row(23), std::string(80, ' '));  // restored after the pause

  // Selecting an on-line CD afterwards clears the flag.
  lib.addCd(2, cdLine("Mounted disc", '0', "0"));
  EXPECT_EQ(lib.pick(1, '2'), Entry::loadDirectoryList);
  EXPECT_FALSE(lib.door->browse.offLine);
}

TEST(CdSelectionTest, TagsAndRequestsSurviveAChangeOfCd) {
  Library lib;
  lib.addCd(1, cdLine("On line", '0', "0"));
  lib.addCd(2, cdLine("Off line", '1', "0"));
  // The tag names a file on CD 3, which is neither of the CDs picked, so it can only be there at
  // the end if both picks leave the lists alone.
  lib.door->tags.entries = {"E:\\003A\\GAME.ZIP    "};
  lib.door->tags.byteTotal = 1234;
  lib.door->requests.entries = {"OLD.ZIP     "};
  lib.pick(1, '2');
  lib.pick(1, '1');
  EXPECT_EQ(lib.door->tags.count(), 1);
  EXPECT_EQ(lib.door->tags.byteTotal, 1234);
  EXPECT_EQ(lib.door->requests.count(), 1);
}

TEST(CdSelectionTest, RestrictedBrowseAllowanceComesBackWhenTheCallerLeavesTheCd) {
  Library lib;
  lib.door->config.sysopLevel = "9500";
  lib.addCd(1, cdLine("Restricted", '0', "50"));
  lib.addCd(2, cdLine("Open", '0', "0"));
  lib.addCd(3, cdLine("Restricted too", '0', "60"));
  // browseFrom needs a directory list to show before the M can leave it.
  lib.writeDesc(1, "DIR", "1 Games\r\n");

  // Browsing CD 1 takes the allowance away; back at the CD menu it returns.
  lib.script.remote("M");
  EXPECT_EQ(lib.browseFrom(lib.pick(1, '1')), Entry::menuEntry);
  EXPECT_EQ(lib.door->call.filesAvailable, 25);

  // From one restricted CD straight to another: the saved value is not lost.
  lib.pick(1, '1');
  EXPECT_EQ(lib.door->call.filesAvailable, 0);
  // The allowance is already 0 when CD 3 is picked. Saving it again at this point would put 0 in
  // place of the 25 still owed to the caller.
  lib.pick(1, '3');
  EXPECT_EQ(lib.door->call.filesAvailable, 0);
  lib.pick(1, '2');
  EXPECT_EQ(lib.door->call.filesAvailable, 25);

  // A download charged while the allowance was withheld stays charged.
  lib.pick(1, '1');
  // The withheld files are added to the count, not written over it: -2 + 25 = 23. The second
  // restore must find nothing to give back, or the caller would have 23 + 25 = 48.
  lib.door->call.filesAvailable = -2;  // two files of earlier tags sent from here
  restoreFileAllowance(*lib.door);
  EXPECT_EQ(lib.door->call.filesAvailable, 23);
  restoreFileAllowance(*lib.door);  // nothing withheld any more
  EXPECT_EQ(lib.door->call.filesAvailable, 23);
}

TEST(CdSelectionTest, ShortCdLinesStillSelect) {
  Library lib;
  lib.door->config.descMode = 0;
  // The line ends before the off-line flag as well, and the CD then counts as on line.
  lib.addCd(1, "ABC", false);  // no level, no path: the disc path is relative
  std::filesystem::create_directories(lib.dir.path() / "001A");
  EXPECT_EQ(lib.pick(1, '1'), Entry::loadDirectoryList);
  EXPECT_EQ(lib.door->browse.descDir, "001A");
  EXPECT_FALSE(lib.door->browse.offLine);
}

}  // namespace
}  // namespace kestamor
