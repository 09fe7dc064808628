// Find in the whole library, from the CD menu's F: a caller's word looked up
// in the library index, the hits paged, and tag, view and request from them.
#include "screens/library_search.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "catalog/library_index.h"
#include "core/cd_menu.h"
#include "library_fixture.h"
#include "platform/archive/zip_pack.h"
#include "actions/folded_finder.h"
#include "screens/search.h"
#include "support/case_name.h"

namespace kestamor {
namespace {

using test::cdLine;
using test::continuation;
using test::countOf;
using test::crlfLines;
using test::fileLine;
using test::Library;

// The index builder wants a listener for its reports; this one drops them, as the tests learn of a
// failure from the returned flag and the error text.
class Quiet final : public IndexListener {
 public:
  void report(std::string_view) override {}
};

// Four CDs for a caller of level 10: CD 2 is above him, CD 3 off line.
struct IndexedLibrary : Library {
  // The word doom stands in files of CDs 1, 2 and 3 but not on CD 4, so one search meets an open,
  // a barred and an off-line CD. CD 4 asks for level 10, which is just the caller's own level.
  IndexedLibrary() {
    addCd(1, cdLine("Games Disc", '0', "0"));
    addCd(2, cdLine("Secret Disc", '0', "50"));
    addCd(3, cdLine("Old Disc", '1', "0"));
    addCd(4, cdLine("Text Disc", '0', "10"));
    writeDesc(1, "DIR", crlfLines({"  1  Games"}));
    // A text named DIR1 stands for directory 001A of the disc, hence E:\001A\DOOM.ZIP in the tests
    // below. TETRIS.ZIP matches doom through its description alone.
    writeDesc(1, "DIR1", crlfLines({fileLine("DOOM.ZIP", "2345678", "12-10-93", "First person shooter"),
                                    continuation("shareware episode"),
                                    fileLine("TETRIS.ZIP", "12345", "01-01-90", "Falling blocks like doom")}));
    writeDesc(2, "DIR1", crlfLines({fileLine("DOOMSDAY.ZIP", "100", "01-01-95", "Secret doom")}));
    // Kept in DIR2 so that a request for this file must yield E:\002A, the directory of the hit
    // itself.
    writeDesc(3, "DIR2", crlfLines({fileLine("DOOM2.ZIP", "300", "01-01-94", "Hell on earth")}));
    writeDesc(4, "DIR1", crlfLines({fileLine("POEMS.TXT", "75", "05-01-95", "Short poems")}));
  }

  // The index is a snapshot: a description file written after this call is not in it. Call it once
  // the texts of a test are complete. ASSERT_TRUE leaves only this helper, so a test runs on after
  // a failed build, though it is marked as failed.
  void buildIndex() {
    Quiet quiet;
    IndexSummary summary;
    std::string error;
    ASSERT_TRUE(buildLibraryIndex(door->fs, door->config, (dir.path() / "HOME" / "LIBRARY.IDX").string(), quiet,
                                  summary, &error))
        << error;
  }
  // Runs the whole dialog in one call, so the keys must be queued beforehand. The tests get
  // menuEntry once a page of hits was shown and markerRedraw when none was.
  Entry find() { return findInLibrary(*door); }
};

// The caller's rows of a hits page as the door sends them.
const std::string kDoomRow =
    "\x1b[1;1f\x1b[1;37mA \x1b[0;37mGames Disc           \x1b[1;33mDOOM.ZIP     \x1b[0;33m 2345678 "
    "\x1b[1;32mFirst person shooter\r\n";

// The letters run over the hits shown, not over the CDs: the barred hit of CD 2 leaves no gap, and
// the off-line DOOM2.ZIP gets C. The blank row 4 proves that no further hit was drawn.
TEST(LibrarySearchTest, ListsTheHitsOfEveryCdTheCallerMaySeeAndNoneAboveHisLevel) {
  IndexedLibrary lib;
  lib.buildIndex();
  std::string rows, sent;
  // The rows are read from inside the script, between the word and q, because that is when the
  // page stands on the screen.
  lib.script.remote("doom\r").call([&] {
    for (int r = 1; r <= 4; ++r) rows += lib.row(r) + "|";
    rows += lib.row(23);
    sent = lib.takeSent();
  }).remote("q");
  EXPECT_EQ(lib.find(), Entry::menuEntry);
  auto row = [](std::string text) {
    text.resize(80, ' ');
    return text + "|";
  };
  // The helper ends a row with a bar, but the last row was collected without one; cutting its 81
  // characters to 80 drops the bar again.
  EXPECT_EQ(rows, row("A Games Disc           DOOM.ZIP      2345678 First person shooter") +
                      row("B Games Disc           TETRIS.ZIP      12345 Falling blocks like doom") +
                      row("C Old Disc    OFF line DOOM2.ZIP         300 Hell on earth") + row("") +
                      row("[T]ag File   [V]iew File   [R]equest File   [M]enu   [Enter=Continue]").substr(0, 80));
  EXPECT_NE(sent.find(kDoomRow), std::string::npos) << sent;
  EXPECT_NE(sent.find("\x1b[23;1f\x1b[1;37m[T]ag File   [V]iew File   [R]equest File   [M]enu   [Enter=Continue]"),
            std::string::npos);
  // The CD above the caller's level is never named.
  EXPECT_EQ(sent.find("Secret"), std::string::npos);
  // DOOMSDAY.ZIP does contain the word, so its absence comes from the caller's level and not from
  // the matching.
  EXPECT_EQ(sent.find("DOOMSDAY"), std::string::npos);
  // An index built from the present texts must not be reported as stale.
  EXPECT_EQ(lib.errorLog(), "");
}

// Level 100 equals the configured sysop level and lies above the 50 that CD 2 asks for.
// DOOMSDAY.ZIP is on that CD alone, so it must be hit A.
TEST(LibrarySearchTest, TheSysopSeesEveryCd) {
  IndexedLibrary lib;
  lib.door->call.securityLevel = "100";
  lib.buildIndex();
  std::string rows;
  lib.script.remote("doomsday\r").call([&] { rows = lib.row(1); }).remote("\x1b");
  EXPECT_EQ(lib.find(), Entry::menuEntry);
  // The name starts at offset 23 and is 12 wide, so 35 characters cover the letter, the title and
  // the name.
  EXPECT_EQ(rows.substr(0, 35), "A Secret Disc          DOOMSDAY.ZIP");
}

// The defaults repeat the values the Library fixture sets, so a case names just what it changes.
// Designated initialisers must follow the order of the members here; moving a member breaks the
// cases below.
struct TagCase {
  const char* what;
  std::string sysopLevel = "100";
  std::int64_t filesAvailable = 25;
  std::string bytesAvailable = "99999000";
  std::string keys;  // after the word
  // Full paths, with the name filled up to 12 columns: DOOM.ZIP is followed by four blanks.
  std::vector<std::string> tags;
  std::string notice;  // the last notice the caller saw
};

class LibraryTagTest : public testing::TestWithParam<TagCase> {};

// Tagging a hit is tagging the file on its CD: the same entry, the same
// allowances and the same duplicate test.
TEST_P(LibraryTagTest, TagsAsOnTheCd) {
  const TagCase& c = GetParam();
  IndexedLibrary lib;
  lib.door->config.sysopLevel = c.sysopLevel;
  lib.door->call.filesAvailable = c.filesAvailable;
  lib.door->call.bytesAvailable = c.bytesAvailable;
  lib.buildIndex();
  // The keys of a case must lead back to the prompt of the page, where M then ends the dialog.
  lib.script.remote("doom\r").remote(c.keys).remote("M");
  EXPECT_EQ(lib.find(), Entry::menuEntry);
  EXPECT_EQ(lib.door->tags.entries, c.tags);
  const std::string sent = lib.takeSent();
  // A case without a notice makes no claim about what was sent; its tags alone decide.
  if (!c.notice.empty()) {
    EXPECT_NE(sent.find(c.notice), std::string::npos) << sent;
  }
  // The allowance a restricted CD withholds comes back at once.
  EXPECT_EQ(lib.door->call.filesAvailable, c.filesAvailable);
  EXPECT_EQ(lib.door->browse.cdNumber, 0) << "the browse state is given back";
}

// The hits of doom are A DOOM.ZIP, B TETRIS.ZIP and C DOOM2.ZIP. With one file allowed, A is
// tagged and B refused; with 1000000 bytes allowed, the 2345678 of A are too many. Raising the
// sysop level to 9500 lets the hit of CD 2 in, which makes C DOOMSDAY.ZIP. Its tag is refused with
// the file limit notice although 25 files are allowed, because the allowance is withheld while
// that CD is in use.
INSTANTIATE_TEST_SUITE_P(
    Cases, LibraryTagTest,
    testing::Values(
        TagCase{.what = "a hit is tagged with its path on its disc", .keys = "Ta\r",
                .tags = {"E:\\001A\\DOOM.ZIP    "}, .notice = "DOOM.ZIP has been tagged!"},
        TagCase{.what = "the same file twice is refused", .keys = "Ta\rTa\r",
                .tags = {"E:\\001A\\DOOM.ZIP    "}, .notice = "File already tagged!"},
        TagCase{.what = "the file allowance holds", .filesAvailable = 1, .keys = "Ta\rTb\r",
                .tags = {"E:\\001A\\DOOM.ZIP    "}, .notice = "Sorry! You're file limit has been reached!"},
        TagCase{.what = "the byte allowance holds", .bytesAvailable = "1000000", .keys = "Ta\r",
                .tags = {}, .notice = "Sorry! That's over your download byte limit."},
        TagCase{.what = "a hit of an off-line CD is not tagged", .keys = "Tc\r", .tags = {}, .notice = ""},
        // Then the third hit is CD 2's, which he may browse but not take.
        TagCase{.what = "a CD the caller may only browse gives no files", .sysopLevel = "9500",
                .keys = "Tc\r", .tags = {}, .notice = "Sorry! You're file limit has been reached!"},
        TagCase{.what = "ESC at the letter prompt tags nothing", .keys = "T\x1b", .tags = {}, .notice = ""}),
    test::NameByWhat{});

// The first Rc files the request, the second meets the duplicate test, and Ra does nothing because
// CD 1 is on line.
TEST(LibrarySearchTest, RequestsAHitOfAnOffLineCdOnceAndNothingOfAnOnLineOne) {
  IndexedLibrary lib;
  lib.buildIndex();
  lib.script.remote("doom\r").remote("Rc\r").remote("Rc\r").remote("Ra\r").remote("m");
  EXPECT_EQ(lib.find(), Entry::menuEntry);
  EXPECT_EQ(lib.door->requests.entries, (std::vector<std::string>{"DOOM2.ZIP   "}));
  const std::string log = lib.doorFile("C:\\HOME\\REQUEST.LOG");
  // The list of requests holds the bare name, the log the full path. The repeated request must not
  // write a second log line.
  EXPECT_EQ(countOf(log, "E:\\002A\\DOOM2.ZIP   "), 1) << log;
  const std::string sent = lib.takeSent();
  EXPECT_EQ(countOf(sent, "File DOOM2.ZIP has been added to the request file."), 1);
  EXPECT_EQ(countOf(sent, "File already requested!"), 1);
}

TEST(LibrarySearchTest, ViewsAHitOnItsDiscAndComesBackToThePage) {
  IndexedLibrary lib;
  lib.door->config.activityLog = 1;
  std::filesystem::create_directories(lib.dir.path() / "HOME/WORK3");
  // The fixture links drive E: to the directory cd, so this is E:\001A to the door. The view needs
  // a real archive there, not just a line in the catalogue.
  std::filesystem::create_directories(lib.dir.path() / "cd/001A");
  lib.dir.write("README.TXT", "Read me\r\n");
  ASSERT_EQ(packFile((lib.dir.path() / "cd/001A/DOOM.ZIP").string(), (lib.dir.path() / "README.TXT").string()),
            ZipResult::ok);
  lib.buildIndex();
  std::string listing, back, sentBack;
  lib.script.remote("doom\r").remote("V").remote("a").remote("\r").call([&] {
    listing = lib.row(1);
    // Drops what was sent so far. The first page held the same DOOM.ZIP row, so without this the
    // check on sentBack would pass even if the page were never sent again.
    lib.takeSent();
  }).remote("M").remote("x").call([&] {
    back = lib.row(1).substr(0, 35) + "|" + lib.row(23).substr(0, 13);
    sentBack = lib.takeSent();
  }).remote("q");
  EXPECT_EQ(lib.find(), Entry::menuEntry);
  EXPECT_NE(listing.find("Length"), std::string::npos);  // the archive's listing
  EXPECT_EQ(back, "A Games Disc           DOOM.ZIP    |[T]ag File   ");
  EXPECT_NE(sentBack.find(kDoomRow), std::string::npos) << "the caller gets the page again";
  const std::string activity = lib.doorFile("C:\\HOME\\ACTIVITY.LOG");
  EXPECT_NE(activity.find("Viewed = E:\\001A\\DOOM.ZIP    \r\n"), std::string::npos) << activity;
}

TEST(LibrarySearchTest, AStaleCdIsStillAnsweredAndLoggedOnceInACall) {
  IndexedLibrary lib;
  lib.buildIndex();
  // Must come after buildIndex: the index still holds DOOM.ZIP while the catalogue now lists
  // QUAKE.ZIP. The search answers from the index, so the old file is still hit A.
  lib.writeDesc(1, "DIR1", crlfLines({fileLine("QUAKE.ZIP", "999", "01-01-96", "Another shooter")}));
  std::string first;
  lib.script.remote("doom\r").call([&] { first = lib.row(1).substr(0, 35); }).remote("q");
  // The keys of the second search are queued before the first one runs. Both belong to one call,
  // which is why the log line may appear once only.
  lib.script.remote("doom\r").remote("q");
  EXPECT_EQ(lib.find(), Entry::menuEntry);
  EXPECT_EQ(lib.find(), Entry::menuEntry);
  EXPECT_EQ(first, "A Games Disc           DOOM.ZIP    ");
  EXPECT_EQ(countOf(lib.errorLog(), "CD 1 is stale in the library index: its catalogue changed since it was indexed\r\n"),
            1)
      << lib.errorLog();
  // Counting the bare word also covers the other CDs, whose texts did not change.
  EXPECT_EQ(countOf(lib.errorLog(), "stale"), 1) << "only the changed CD";
}

// No word is typed here. The caller gets a plain sentence, while the path of the index goes to
// ERROR.LOG.
TEST(LibrarySearchTest, WithoutAnIndexTheCallerIsToldAndTheSysopLogged) {
  IndexedLibrary lib;
  EXPECT_EQ(lib.find(), Entry::markerRedraw);
  const std::string sent = lib.takeSent();
  EXPECT_NE(sent.find("\x1b[23;1f\x1b[1;37mThe library has no index yet."), std::string::npos) << sent;
  EXPECT_TRUE(lib.logged("File C:\\HOME\\LIBRARY.IDX is missing: the library has no index yet"));
  EXPECT_EQ(lib.row(23), std::string(80, ' ')) << "the notice is gone again";
}

// A file that exists but is no index gets a notice of its own, different from that of a missing
// one. The log is checked up to the file name, so the wording of the reason stays free.
TEST(LibrarySearchTest, AFileThatIsNoIndexIsToldAndLogged) {
  IndexedLibrary lib;
  lib.dir.write("HOME/LIBRARY.IDX", "garbage");
  EXPECT_EQ(lib.find(), Entry::markerRedraw);
  EXPECT_NE(lib.takeSent().find("The library index cannot be read."), std::string::npos);
  EXPECT_NE(lib.errorLog().find("File C:\\HOME\\LIBRARY.IDX "), std::string::npos) << lib.errorLog();
}

// Two ways back without a page: a word with no hit, which the notice repeats in capitals, and ESC
// at the word prompt, which leaves row 23 blank.
TEST(LibrarySearchTest, NoHitOrNoWordGoesBackToTheMenu) {
  IndexedLibrary lib;
  lib.buildIndex();
  lib.script.remote("xyzzy\r");
  EXPECT_EQ(lib.find(), Entry::markerRedraw);
  EXPECT_NE(lib.takeSent().find("\x1b[23;1f\x1b[1;37mCould not find XYZZY"), std::string::npos);
  lib.script.remote("\x1b");
  EXPECT_EQ(lib.find(), Entry::markerRedraw);
  EXPECT_EQ(lib.row(23), std::string(80, ' '));
}

// Thirty hits make pages of 22 and 8. Hit 22 gets the letter V; on the second page the letters
// start again, so F23.TXT is A and F30.TXT is H on row 8, with row 9 blank. Enter on the last page
// returns to the menu.
TEST(LibrarySearchTest, HitsArePagedTwentyTwoAtATime) {
  IndexedLibrary lib;
  std::vector<std::string> lines;
  for (int i = 1; i <= 30; ++i) lines.push_back(fileLine("F" + std::to_string(i) + ".TXT", "1", "01-01-95", "a map"));
  lib.writeDesc(4, "DIR1", crlfLines(lines));
  lib.buildIndex();
  std::string page1, page2;
  lib.script.remote("map\r").call([&] { page1 = lib.row(22).substr(0, 30); }).remote("\r").call([&] {
    page2 = lib.row(1).substr(0, 30) + "|" + lib.row(8).substr(0, 30) + "|" + lib.row(9).substr(0, 30);
  }).remote("\r");
  EXPECT_EQ(lib.find(), Entry::menuEntry);
  EXPECT_EQ(page1, "V Text Disc            F22.TXT");
  EXPECT_EQ(page2, "A Text Disc            F23.TXT|H Text Disc            F30.TXT|" + std::string(30, ' '));
}

// The files the CD's own search (names and descriptions) reports for a
// word, by name.
std::vector<std::string> perCdSearch(IndexedLibrary& lib, int cd, const std::string& word) {
  // Sets the browse state by hand, in place of choosing the CD from the menu.
  lib.door->browse.cdNumber = static_cast<std::int16_t>(cd);
  lib.door->browse.descDir = "C:\\HOME\\DESC" + std::to_string(cd);
  lib.door->browse.offLine = false;
  // One C passes one hit. CD 1 lists four files in the test below, so twenty are more than enough
  // for any word.
  for (int i = 0; i < 20; ++i) lib.script.remote("C");
  lib.takeSent();
  scanDirectories(*lib.door, word, SearchKind::description);
  const std::string sent = lib.takeSent();
  // A hit reads like "Found DOOM in TETRIS.ZIP in Directory # 1"; the name is cut out between this
  // opening and " in Directory".
  const std::string open = "\x1b[22;12f\x1b[1;37mFound " + word + " in ";
  std::vector<std::string> names;
  for (std::size_t at = sent.find(open); at != std::string::npos; at = sent.find(open, at)) {
    at += open.size();
    names.push_back(sent.substr(at, sent.find(" in Directory", at) - at));
  }
  return names;
}

// Asks the index itself, without screens or levels: the first callback admits the one CD, the
// second checks a line for the word.
std::vector<std::string> libraryHits(IndexedLibrary& lib, int cd, const std::string& word) {
  std::string why;
  auto index = LibraryIndex::open((lib.dir.path() / "HOME" / "LIBRARY.IDX").string(), &why);
  EXPECT_TRUE(index) << why;
  // ASSERT cannot be used in a function that returns a value, so the failure is recorded above and
  // the helper leaves before it uses the missing index.
  if (!index) return {};
  actions::FoldedFinder finder(word);
  std::vector<LibraryHit> hits;
  EXPECT_TRUE(index->find(word, 0, 100, [cd](int c) { return c == cd; },
                          [&](std::string_view l) { return finder.foundIn(l); }, &hits, &why));
  std::vector<std::string> names;
  for (const LibraryHit& h : hits) names.push_back(h.fileLine.substr(0, h.fileLine.find(' ')));
  return names;
}

// The library's search and a CD's own search never disagree on a file.
TEST(LibrarySearchTest, FindsWhatTheCdsOwnSearchFinds) {
  IndexedLibrary lib;
  // Adds the awkward cases: a continuation line that belongs to no file, a name already used in
  // DIR1, a byte above 127, quotes, and one file with the word on two lines.
  lib.writeDesc(1, "DIR2", crlfLines({continuation("before any file: doom"),
                                      fileLine("DOOM.ZIP", "1", "01-01-95", "The same name in another directory"),
                                      fileLine("A.TXT", "1", "01-01-95", "x\xC4y and \"quoted\" text"),
                                      continuation("doom once"), continuation("doom twice")}));
  lib.buildIndex();
  // The words include some of one and two letters, one with a blank, a date, and two that differ
  // in a single high byte. BEFORE occurs only in the line that belongs to no file.
  for (const std::string word : {"DOOM", "OO", "D", "SHAREWARE EP", "12-10-93", "ZIP", "\"QUOTED\"",
                                 "X\xC4Y", "X\xE4Y", "BEFORE", "NOWHERE"}) {
    std::vector<std::string> own = perCdSearch(lib, 1, word);
    EXPECT_EQ(libraryHits(lib, 1, word), own) << word;
  }
  // The loop compares the two searches with each other and would pass if both found nothing, so
  // one list is spelled out. A.TXT appears once in spite of its two matching lines.
  EXPECT_EQ(perCdSearch(lib, 1, "DOOM"), (std::vector<std::string>{"DOOM.ZIP", "TETRIS.ZIP", "DOOM.ZIP", "A.TXT"}));
}

}  // namespace
}  // namespace kestamor
