// A caller browsing the small library from the CD menu's hand-over to the
// file pages and back.
#include <gtest/gtest.h>

#include "screens/file_pages.h"
#include "library_fixture.h"

namespace kestamor {
namespace {

using test::cdLine;
using test::continuation;
using test::crlfLines;
using test::fileLine;
using test::Library;

// CDs 1 to 9 each get a line, but file lists are written for 8 and 9 alone. CD 8 carries the '1'
// that marks it off line. The tests reach both from menu page 2, with six CDs to a page: digit 3
// is 6 + 3 = CD 9, digit 2 is CD 8.
struct SmallLibrary : Library {
  explicit SmallLibrary(bool remote = true) : Library(remote) {
    for (int n = 1; n <= 9; ++n) addCd(n, cdLine("Disc " + std::to_string(n), n == 8 ? '1' : '0', "0"));
    writeDesc(9, "DIR", crlfLines({"  1  Utilities", "  5  Games", " 12  Pictures"}));
    // The number typed at the directory prompt is put after DIR to name the file list, so 5 reads
    // DIR5. The continuation line belongs to DOOM.ZIP and takes a screen row but no tag letter,
    // which is why TETRIS.ZIP is B on the third row.
    writeDesc(9, "DIR5", crlfLines({fileLine("DOOM.ZIP", "2345678", "12-10-93", "First person shooter"),
                                     continuation("shareware episode"),
                                     fileLine("TETRIS.ZIP", "12345", "01-01-90", "Falling blocks")}));
    writeDesc(8, "DIR", crlfLines({"  3  Old stuff"}));
    writeDesc(8, "DIR3", crlfLines({fileLine("OLD.ZIP", "100", "01-01-88", "An old file")}));
  }
};

TEST(BrowseScenarioTest, FromCdNineToAFilePageAndBackToTheMenu) {
  SmallLibrary lib;
  std::string page, dirNumber;
  // A call step runs at its place between the scripted keys. The page has to be copied there,
  // because q and M have already taken it off the screen when browseFrom returns.
  lib.script.remote("5\r").call([&] {
    page = lib.row(1) + lib.row(2) + lib.row(3);
    dirNumber = lib.door->browse.dirNumber;
  }).remote("q").remote("M");
  EXPECT_EQ(lib.browseFrom(lib.pick(2, '3')), Entry::menuEntry);
  EXPECT_EQ(lib.door->browse.cdNumber, 9);
  EXPECT_EQ(dirNumber, "5");
  EXPECT_EQ(page.substr(0, 15), "A DOOM.ZIP     ");
  // The rows are joined at 80 characters each, so offset 80 + 32 is the description column of row
  // 2 and offset 160 is the start of row 3.
  EXPECT_EQ(page.substr(80 + 32, 18), " shareware episode");
  EXPECT_EQ(page.substr(160, 14), "B TETRIS.ZIP  ");
  // Back on the directory list after the file list, then the menu.
  EXPECT_EQ(lib.row(2).substr(0, 10), "  5  Games");
}

TEST(BrowseScenarioTest, OffLineCdShowsTheNoticeThenItsListAndTheRequestLine) {
  SmallLibrary lib;
  std::string row23;
  lib.script.remote("3\r").call([&] { row23 = lib.row(23); }).remote("M").remote("M");
  EXPECT_EQ(lib.browseFrom(lib.pick(2, '2')), Entry::menuEntry);
  const std::string sent = lib.takeSent();
  const std::size_t notice = sent.find("This CD is OFF line!  Requests are accepted!");
  const std::size_t list = sent.find("  3  Old stuff\r\n");
  // Both positions are asserted before they are compared: npos is the largest size_t, so a list
  // that was never sent would otherwise count as coming after the notice.
  ASSERT_NE(notice, std::string::npos);
  ASSERT_NE(list, std::string::npos);
  EXPECT_LT(notice, list);
  EXPECT_EQ(row23.substr(0, 46), "[R]equest File     [M]enu    [Enter]=Continue]");
}

TEST(BrowseScenarioTest, CarrierLossInTheMiddleOfAFileListEndsTheCall) {
  SmallLibrary lib;
  lib.script.remote("5\r").hangup();
  // The hang-up ends the call from inside browseFrom, so there is no Entry to compare. runUntilEnd
  // returns true for a call that ended and false when the lambda simply returned.
  EXPECT_TRUE(lib.runUntilEnd([&] { lib.browseFrom(lib.pick(2, '3')); }));
  EXPECT_TRUE(lib.door->hangingUp);
}

// A number the CD does not have: logged, the directory prompt again, and
// the call and the batch tagged so far go on (the next number opens).
TEST(BrowseScenarioTest, ADirectoryNumberTheCdDoesNotHaveAsksAgain) {
  // The typed text goes into the file name as it stands and is not turned into a number first: 05
  // looks for DIR05 and is missing, although DIR5 exists.
  for (const std::string typed : {"9", "0", "77", "05"}) {
    SCOPED_TRACE(typed);
    SmallLibrary lib;
    // A tag and a byte total from another CD are planted first, so the checks at the end can tell
    // a prompt that asks again from one that starts the batch over.
    lib.door->tags.entries = {"E:\\001A\\KEPT.ZIP    "};
    lib.door->tags.byteTotal = 10;
    std::string afterMissing, row23, field = "unset";
    std::string page;
    // The first call throws away what drawing the directory list sent. What the second one takes
    // is then only the answer to the missing number.
    lib.script.call([&] { lib.takeSent(); }).remote(typed + "\r").call([&] {
      afterMissing = lib.takeSent();
      row23 = lib.row(23);
      field = lib.door->term.entryField;
    }).remote("5\r").call([&] { page = lib.row(1); }).remote("M").remote("M");
    bool ended = lib.runUntilEnd([&] { EXPECT_EQ(lib.browseFrom(lib.pick(2, '3')), Entry::menuEntry); });
    EXPECT_FALSE(ended);
    EXPECT_TRUE(lib.logged("File C:\\HOME\\DESC9\\DIR" + typed + " is missing"));
    // The field must be empty again before the next key: with the old digits left in it, the 5
    // that follows would not stand alone as directory 5.
    EXPECT_EQ(field, "");
    EXPECT_EQ(row23.substr(0, 27), "  Enter directory number: \xB1");
    EXPECT_NE(afterMissing.find("\x1b[23;1f\x1b[1;37m  Enter directory number: \xB1\xB1"), std::string::npos);
    EXPECT_EQ(page.substr(0, 15), "A DOOM.ZIP     ");
    EXPECT_EQ(lib.door->tags.count(), 1);
    EXPECT_EQ(lib.door->tags.byteTotal, 10);
  }
}

TEST(BrowseScenarioTest, LocalCallBrowsesWithoutSendingAByte) {
  // The same walk with the keys typed at the door's own keyboard. The Library is built with remote
  // false, and the line must stay silent through the list, the page and the way back.
  SmallLibrary lib(false);
  lib.script.localKeys("5\r").local("\r").localKeys("MM");
  EXPECT_EQ(lib.browseFrom(lib.pick(2, '3')), Entry::menuEntry);
  EXPECT_EQ(lib.line->sent, "");
}

}  // namespace
}  // namespace kestamor

namespace kestamor {
namespace {

TEST(BrowseScenarioTest, TaggingFromAPageKeepsTheFullPathOnTheDisc) {
  SmallLibrary lib;
  lib.door->config.activityLog = 0;
  std::string row23;
  // The x answers the confirmation of the first tag, and row 23 is read after it. The second tag
  // shows that the page still takes letters once the action line is back.
  lib.script.remote("5\r").remote("T").remote("b").remote("\r").remote("x").call([&] { row23 = lib.row(23); })
      .remote("T").remote("a").remote("\r").remote("M").remote("M");
  EXPECT_EQ(lib.browseFrom(lib.pick(2, '3')), Entry::menuEntry);
  ASSERT_EQ(lib.door->tags.count(), 2);
  // Entries keep the order of tagging, not that of the page, so B comes before A. The directory
  // number gives the folder, 5 becoming 005A, and the name is padded with blanks to 12 characters.
  EXPECT_EQ(lib.door->tags.entries[0], "E:\\005A\\TETRIS.ZIP  ");
  EXPECT_EQ(lib.door->tags.entries[1], "E:\\005A\\DOOM.ZIP    ");
  EXPECT_EQ(lib.door->tags.byteTotal, 12345 + 2345678);
  // The action line is back after the confirmation.
  EXPECT_EQ(row23.substr(0, 13), "[T]ag File   ");
}

TEST(BrowseScenarioTest, RestrictedBrowseRefusesEveryTagAndGivesTheAllowanceBack) {
  SmallLibrary lib;
  lib.door->config.sysopLevel = "9500";
  lib.addCd(9, cdLine("Disc 9", '0', "50"));
  // The start value -1 can't come from the door, so a call step that never ran would not pass for
  // an allowance of 0.
  int filesWhileThere = -1;
  // CD 9's level of 50 is above the caller's, and with a sysop level of 9500 that opens the CD
  // with an allowance of 0 instead of refusing it. The tag then fails on the file limit, and
  // leaving the CD brings the 25 files back.
  lib.script.remote("5\r").call([&] { filesWhileThere = lib.door->call.filesAvailable; })
      .remote("Ta\r").remote("M").remote("M");
  EXPECT_EQ(lib.browseFrom(lib.pick(2, '3')), Entry::menuEntry);
  EXPECT_EQ(filesWhileThere, 0);
  EXPECT_EQ(lib.door->tags.count(), 0);
  EXPECT_NE(lib.takeSent().find("Sorry! You're file limit has been reached!"), std::string::npos);
  EXPECT_EQ(lib.door->call.filesAvailable, 25);
}

TEST(BrowseScenarioTest, RequestsFromAnOffLineCdAreLoggedWithTheirDiscPath) {
  SmallLibrary lib;
  lib.script.remote("3\r").remote("R").remote("a").remote("\r").remote("r").remote("a").remote("\r")
      .remote("M").remote("M");
  EXPECT_EQ(lib.browseFrom(lib.pick(2, '2')), Entry::menuEntry);
  EXPECT_EQ(lib.door->requests.count(), 1);
  // The list in memory holds the padded name alone, while the log line has the disc path in front
  // of it.
  EXPECT_EQ(lib.door->requests.entries[0], "OLD.ZIP     ");
  const std::string log = lib.doorFile("C:\\HOME\\REQUEST.LOG");
  EXPECT_NE(log.find("  E:\\003A\\OLD.ZIP     \r\n"), std::string::npos);
  EXPECT_EQ(test::countOf(log, "OLD.ZIP"), 1);  // the second request is refused
  const std::string sent = lib.takeSent();
  EXPECT_NE(sent.find("File already requested!"), std::string::npos);
  // The request line comes back after the refused request too.
  const std::string requestLine = "\x1b[23;1f\x1b[1;37m[R]equest File     [M]enu    [Enter]=Continue]";
  // Three draws at least: with the page itself, after the accepted request and after the refused
  // one.
  EXPECT_GE(test::countOf(sent, requestLine), 3);
}

}  // namespace
}  // namespace kestamor

namespace kestamor {
namespace {

TEST(BrowseScenarioTest, SearchEndingInADownloadGoesBackToTheCdMenu) {
  SmallLibrary lib;
  // F, the word, a name search; on the hit D opens the download window, M leaves it.
  lib.script.remote("F").remote("TETRIS\r").remote("N").remote("D").remote("M");
  EXPECT_EQ(lib.browseFrom(lib.pick(2, '3')), Entry::menuEntry);
  // The result is downloaded although M left the window without a transfer, and it is this way out
  // of the search that ends browseFrom at the CD menu.
  EXPECT_EQ(lib.door->call.actionResult, ActionResult::downloaded);

  // Ended at the hit instead: the directory prompt comes back and the loop goes on.
  SmallLibrary other;
  std::string promptAgain;
  // The output is emptied at the hit, before M, so the prompt found afterwards can't be the one
  // drawn before the search.
  other.script.remote("F").remote("TETRIS\r").remote("N").call([&] { other.takeSent(); }).remote("M")
      .call([&] { promptAgain = other.takeSent(); }).remote("M");
  EXPECT_EQ(other.browseFrom(other.pick(2, '3')), Entry::menuEntry);
  EXPECT_NE(promptAgain.find("\x1b[23;1f\x1b[1;37m  Enter directory number: "), std::string::npos);
}

}  // namespace
}  // namespace kestamor

#include "app/entry_table.h"
#include "core/main_flow.h"

namespace kestamor {
namespace {

TEST(BrowseScenarioTest, ThroughTheCdMenuPageTwoDigitThreeOpensCdNine) {
  SmallLibrary lib;
  // The entries must be installed before runMainFlow, which goes from one screen to the next
  // through them. The other browse tests call pick and browseFrom directly and need none.
  installEntries(*lib.door);
  int cd = 0;
  std::string dirRow;
  // "B" pages down on the caller's side; 3 and ENTER pick CD 9 of page 2.
  lib.script.remote("B").remote("3\r").call([&] {
    // Both values are taken while CD 9's directory list is up, since M and Q then leave it and end
    // the call.
    cd = lib.door->browse.cdNumber;
    dirRow = lib.row(2);
  }).remote("M").remote("Q");
  EXPECT_TRUE(lib.runUntilEnd([&] { runMainFlow(*lib.door); }));
  EXPECT_EQ(cd, 9);
  EXPECT_EQ(dirRow.substr(0, 10), "  5  Games");
}

TEST(BrowseScenarioTest, ThroughTheCdMenuARefusedCdLeavesTheMenuOnScreen) {
  SmallLibrary lib;
  installEntries(*lib.door);
  // Adding CD 2 a second time replaces its line with one whose level, 90, is above the caller's.
  lib.addCd(2, cdLine("Locked", '0', "90"));
  std::string menuRow21, sent;
  lib.script.call([&] { lib.takeSent(); }).remote("2\r").remote("x").call([&] {
    menuRow21 = lib.row(21);
    sent = lib.takeSent();
  }).remote("Q");
  EXPECT_TRUE(lib.runUntilEnd([&] { runMainFlow(*lib.door); }));
  EXPECT_EQ(lib.door->browse.cdNumber, 0);
  EXPECT_NE(menuRow21.find("Enter CD number:"), std::string::npos);
  EXPECT_NE(sent.find("Sorry! That CD has a Security level limit!"), std::string::npos);
  EXPECT_EQ(sent.find("\x1b[2J"), std::string::npos);  // the menu was not drawn again
}

}  // namespace
}  // namespace kestamor

#include "platform/archive/zip_pack.h"

namespace kestamor {
namespace {

TEST(BrowseScenarioTest, ViewingAFileOpensTheViewerOnItsDiscPathAndComesBackToThePage) {
  SmallLibrary lib;
  lib.door->config.activityLog = 1;
  // WORK3 is the work directory of a remote call, and cd in the test's folder stands for drive E:,
  // so the archive packed below is the file the page calls E:\005A\DOOM.ZIP.
  std::filesystem::create_directories(lib.dir.path() / "HOME/WORK3");
  std::filesystem::create_directories(lib.dir.path() / "cd/005A");
  lib.dir.write("README.TXT", "Read me\r\n");
  ASSERT_EQ(packFile((lib.dir.path() / "cd/005A/DOOM.ZIP").string(), (lib.dir.path() / "README.TXT").string()),
            ZipResult::ok);
  std::string listing, back;
  lib.script.remote("5\r").remote("V").remote("a").remote("\r").call([&] { listing = lib.row(1); })
      .remote("M").remote("x").call([&] { back = lib.row(1) + lib.row(23); }).remote("M").remote("M");
  EXPECT_EQ(lib.browseFrom(lib.pick(2, '3')), Entry::menuEntry);
  EXPECT_NE(listing.find("Length"), std::string::npos);  // the archive's listing
  EXPECT_EQ(back.substr(0, 15), "A DOOM.ZIP     ");      // the page, restored
  EXPECT_EQ(back.substr(80, 13), "[T]ag File   ");
  const std::string activity = lib.doorFile("C:\\HOME\\ACTIVITY.LOG");
  EXPECT_NE(activity.find("Viewed = E:\\005A\\DOOM.ZIP    \r\n"), std::string::npos) << activity;
}

}  // namespace
}  // namespace kestamor
