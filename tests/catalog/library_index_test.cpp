/*
 * Indexes small catalogues into LIBRARY.IDX and checks what can be found there, when a CD counts
 * as stale, and what a failed or missing index leaves behind. IndexedLibrary writes the file lists
 * by hand; a test then calls build, opens the result and searches it through found, which gives
 * the index both the word and an exact test for the lines. The index file is the state these steps
 * share: it answers from what was last indexed, so a changed list shows only after an update or a
 * new build. The last tests go the same way through the kestamor-catalog commands.
 */
#include "catalog/library_index.h"

#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <utility>

#include "actions/folded_finder.h"
#include "catalog/catalogue_fixture.h"
#include "support/case_name.h"

namespace kestamor {
namespace {

using test::CatalogueLibrary;
using test::continuation;
using test::crlfLines;
using test::fileLine;

class Reports final : public IndexListener {
 public:
  // Copies the text, so a line stays valid after the caller's buffer is gone. Lines add up over
  // several calls; nothing clears them.
  void report(std::string_view line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;
};

// Three CDs: two with file lists, the third catalogued in the table only.
struct IndexedLibrary : CatalogueLibrary {
  // The totals tested below come from here: five files on CD 1 and two on CD 2 make 7 files on 2
  // CDs. CD 3 gets no description directory and is the one left out. writeConfig comes last
  // because it writes out the CD table that addCd fills.
  IndexedLibrary() {
    addCd(1, test::cdLine("Games One", ' ', "10"));
    addCd(2, test::cdLine("Text Two", ' ', "10"));
    writeDesc(1, "DIR", "1  Games\r\n2  Boards\r\n");
    // The first line has no file above it, so its words must not be found. The last two belong to
    // TETRIS.ZIP, and the word GAME in them makes that file a hit although its own line lacks it.
    writeDesc(1, "DIR1", crlfLines({continuation("a line above every file"),
                                    fileLine("GAME.ZIP", "1000", "01-01-95", "A maze"),
                                    fileLine("TETRIS.ZIP", "2000", "01-02-95", "Falling blocks"),
                                    continuation("the sequel of the GAME above"),
                                    continuation("and more of it")}));
    // QUOTE.TXT carries quotation marks, which mean something in full-text syntax. LINES.TXT holds
    // the byte C4 between x and y.
    writeDesc(1, "DIR2", crlfLines({fileLine("CHESS.ZIP", "3000", "02-01-95", "Chess game for two"),
                                    fileLine("QUOTE.TXT", "40", "02-02-95", "He said \"Hi\" twice"),
                                    fileLine("LINES.TXT", "50", "02-03-95", "Box x\xC4y drawing")}));
    writeDesc(2, "DIR", "1  Texts\r\n");
    // ENDGAME.ARJ holds GAME only as the end of a longer word. SIGMA.TXT differs from LINES.TXT's
    // "x?y" in the middle byte alone, E4 for C4, to catch folding beyond a-z.
    writeDesc(2, "DIR1", crlfLines({fileLine("ENDGAME.ARJ", "4000", "03-01-95", "Chess endings"),
                                    fileLine("SIGMA.TXT", "60", "03-02-95", "Greek x\xE4y letters")}));
    addCd(3, test::cdLine("Not Catalogued", ' ', "10"), false);
    writeConfig();
  }

  // The same file the index command writes as C:\HOME\LIBRARY.IDX, so the library calls and the
  // command can be mixed in one test.
  std::string indexPath() const { return (dir.path() / "HOME" / "LIBRARY.IDX").string(); }

  // Takes the CD table from memory, where the run calls read CDKEST.CFG. The reason for a failure
  // goes into the test's output; the result is also returned so that a test can stop there.
  bool build() {
    std::string error;
    bool ok = buildLibraryIndex(door->fs, door->config, indexPath(), reports, summary, &error);
    EXPECT_TRUE(ok) << error;
    return ok;
  }

  // Returns null after a failure, which is only recorded here, so callers must test the pointer
  // before they use it.
  std::unique_ptr<LibraryIndex> open() {
    std::string why;
    std::unique_ptr<LibraryIndex> index = LibraryIndex::open(indexPath(), &why);
    EXPECT_TRUE(index) << why;
    return index;
  }

  // The names of the files found for a word in capitals, as "CD/DIR NAME".
  static std::vector<std::string> found(const LibraryIndex& index, const std::string& word,
                                        std::function<bool(int)> visible = [](int) { return true; },
                                        std::int64_t after = 0, std::size_t count = 100,
                                        std::vector<LibraryHit>* hits = nullptr) {
    // The word is used twice: the index looks it up, and this finder decides on the text of a
    // line, folding as the per-CD search does. Both must get the same word.
    actions::FoldedFinder finder(word);
    std::vector<LibraryHit> got;
    std::string why;
    EXPECT_TRUE(index.find(word, after, count, visible, [&](std::string_view l) { return finder.foundIn(l); }, &got,
                           &why))
        << why;
    std::vector<std::string> names;
    // The name ends at the first space of the file line: a hit in list 2 of CD 1 for CHESS.ZIP
    // becomes "1/2 CHESS.ZIP".
    for (const LibraryHit& h : got)
      names.push_back(std::to_string(h.cd) + "/" + std::to_string(h.dir) + " " +
                      h.fileLine.substr(0, h.fileLine.find(' ')));
    // Hands out the whole hits for callers that need a key to go on from.
    if (hits) *hits = got;
    return names;
  }

  Reports reports;
  IndexSummary summary;
};

// The files are compared as a list, so their order counts: by CD, then by list, then by place in
// the list. An empty list means the word must find nothing.
struct FindCase {
  const char* what;
  std::string word;  // in capitals, as the prompt gives it
  std::vector<std::string> files;
};

class LibraryIndexFindTest : public testing::TestWithParam<FindCase> {};

// The index finds exactly the files the per-CD search reports for a word
// (description and name): its file line or a continuation line holds the
// word, a-z folded and every other byte as it is.
TEST_P(LibraryIndexFindTest, FindsWhatThePerCdSearchFinds) {
  const FindCase& c = GetParam();
  IndexedLibrary lib;
  ASSERT_TRUE(lib.build());
  auto index = lib.open();
  ASSERT_TRUE(index);
  EXPECT_EQ(IndexedLibrary::found(*index, c.word), c.files);
}

INSTANTIATE_TEST_SUITE_P(
    Words, LibraryIndexFindTest,
    testing::Values(
        FindCase{"a word in names and descriptions of every CD, in order", "GAME",
                 {"1/1 GAME.ZIP", "1/1 TETRIS.ZIP", "1/2 CHESS.ZIP", "2/1 ENDGAME.ARJ"}},
        FindCase{"a part of a word", "HES", {"1/2 CHESS.ZIP", "2/1 ENDGAME.ARJ"}},
        FindCase{"a continuation line counts for the file above it", "SEQUEL", {"1/1 TETRIS.ZIP"}},
        FindCase{"text above the first file belongs to no file", "ABOVE EVERY", {}},
        FindCase{"a word too short for the full-text index", "ZE", {"1/1 GAME.ZIP"}},
        FindCase{"one character", "\"", {"1/2 QUOTE.TXT"}},
        FindCase{"a quote in the word is text", "\"HI\"", {"1/2 QUOTE.TXT"}},
        FindCase{"full-text syntax is text", "HI\" OR \"", {}},
        FindCase{"sizes and dates are in the line too", "02-03-95", {"1/2 LINES.TXT"}},
        // 196 and 228 are other characters in CP437, though Latin-1 has them
        // as the two cases of one letter.
        FindCase{"bytes above 127 are compared as they are", "X\xC4Y", {"1/2 LINES.TXT"}},
        FindCase{"the other of them", "X\xE4Y", {"2/1 SIGMA.TXT"}},
        FindCase{"nothing found", "CROSSWORD", {}}),
    test::NameByWhat{});

TEST(LibraryIndexTest, PagesOnFromAKeyAndLeavesOutCdsTheCallerMayNotSee) {
  IndexedLibrary lib;
  ASSERT_TRUE(lib.build());
  auto index = lib.open();
  ASSERT_TRUE(index);
  std::vector<LibraryHit> first;
  // A page of two out of four hits. Both lie in the same list, so the next page has to start in
  // the middle of CD 1.
  EXPECT_EQ(IndexedLibrary::found(*index, "GAME", [](int) { return true; }, 0, 2, &first),
            (std::vector<std::string>{"1/1 GAME.ZIP", "1/1 TETRIS.ZIP"}));
  // The key is that of the last hit shown, and the search starts after it: TETRIS.ZIP must not
  // come again, and CHESS.ZIP must not be skipped.
  EXPECT_EQ(IndexedLibrary::found(*index, "GAME", [](int) { return true; }, first.back().key, 2),
            (std::vector<std::string>{"1/2 CHESS.ZIP", "2/1 ENDGAME.ARJ"}));
  // The caller's test decides CD by CD; with CD 1 hidden, three of the four hits go.
  EXPECT_EQ(IndexedLibrary::found(*index, "GAME", [](int cd) { return cd != 1; }),
            (std::vector<std::string>{"2/1 ENDGAME.ARJ"}));
}

// A word too short for the full-text index reads every row; the door gets
// control back every few thousand rows, and may leave the search there.
TEST(LibraryIndexTest, ALongLookThroughTheRowsHandsBackControlAndCanBeLeft) {
  IndexedLibrary lib;
  std::vector<std::string> lines;
  // Enough rows to pass the mark twice but not a third time: these and the seven files of the
  // fixture make 2 * kRowsBetween + 17. The list DIR3 is indexed although the DIR of CD 2 does not
  // name it.
  for (int i = 0; i < 2 * LibraryIndex::kRowsBetween + 10; ++i)
    lines.push_back(fileLine("F" + std::to_string(i) + ".TXT", "1", "01-01-95", "nothing to see"));
  lib.writeDesc(2, "DIR3", crlfLines(lines));
  ASSERT_TRUE(lib.build());
  auto index = lib.open();
  ASSERT_TRUE(index);
  // Two letters that stand in no line, so the search cannot stop early at a full page and has to
  // go through the rows to the end.
  actions::FoldedFinder finder("QZ");
  auto holds = [&](std::string_view l) { return finder.foundIn(l); };
  auto all = [](int) { return true; };
  std::vector<LibraryHit> hits;
  std::string why;
  int calls = 0;
  EXPECT_TRUE(index->find("QZ", 0, 23, all, holds, &hits, &why, [&] { ++calls; }));
  EXPECT_TRUE(hits.empty());
  // Control comes back once after each kRowsBetween rows; the 17 rows left over give no further
  // call.
  EXPECT_EQ(calls, 2);
  struct Left {};
  // The exception has to pass through find to the caller unchanged. The type is local to this
  // test, so nothing else can be mistaken for it.
  EXPECT_THROW(index->find("QZ", 0, 23, all, holds, &hits, &why, [] { throw Left{}; }), Left);
  // The index is whole after a search left in the middle.
  EXPECT_EQ(IndexedLibrary::found(*index, "GAME").size(), 4u);
}

TEST(LibraryIndexTest, ABadCatalogueIsReportedAndLeftOutNotFatal) {
  IndexedLibrary lib;
  // A list that is there but cannot be read: a directory in its place.
  std::filesystem::create_directories(lib.dir.path() / "HOME/DESC2/DIR7");
  // The build succeeds in spite of both faults. CD 2 keeps its readable DIR1, so the files still
  // number 7; only CD 3 is left out as a whole.
  ASSERT_TRUE(lib.build());
  EXPECT_EQ(lib.summary.cds, 2);
  EXPECT_EQ(lib.summary.leftOut, 1);
  EXPECT_EQ(lib.summary.unreadableLists, 1);
  EXPECT_EQ(lib.summary.files, 7);
  ASSERT_EQ(lib.reports.lines.size(), 2u);
  // rfind with position 0 tests the start of the line only, because the reason in the bracket
  // comes from the system and may be worded differently.
  EXPECT_EQ(lib.reports.lines[0].rfind("CD 2: C:\\HOME\\DESC2\\DIR7 cannot be read (", 0), 0u) << lib.reports.lines[0];
  EXPECT_EQ(lib.reports.lines[1], "CD 3: its description directory C:\\HOME\\DESC3 is missing: not indexed");
  auto index = lib.open();
  ASSERT_TRUE(index);
  EXPECT_EQ(index->cds(), (std::vector<int>{1, 2}));
}

TEST(LibraryIndexTest, AChangedCatalogueIsStaleUntilItsCdIsIndexedAgain) {
  IndexedLibrary lib;
  ASSERT_TRUE(lib.build());
  {
    // The block closes this index before the list changes, and the next one does so before the
    // update, so no test handle is open while the file is written.
    auto index = lib.open();
    ASSERT_TRUE(index);
    EXPECT_FALSE(isStale(*index, lib.door->fs, lib.door->config, 1));
    EXPECT_FALSE(isStale(*index, lib.door->fs, lib.door->config, 2));
    EXPECT_FALSE(isStale(*index, lib.door->fs, lib.door->config, 3)) << "a CD not indexed is not stale";
  }
  // Replaces the whole list of CD 2: ENDGAME.ARJ and SIGMA.TXT go and PUZZLE.ZIP comes. Only the
  // catalogue changes here; the index still holds the old rows.
  lib.writeDesc(2, "DIR1", crlfLines({fileLine("PUZZLE.ZIP", "500", "04-01-95", "A new puzzle")}));
  {
    auto index = lib.open();
    ASSERT_TRUE(index);
    EXPECT_FALSE(isStale(*index, lib.door->fs, lib.door->config, 1));
    EXPECT_TRUE(isStale(*index, lib.door->fs, lib.door->config, 2));
    // Still answered from what is indexed.
    EXPECT_EQ(IndexedLibrary::found(*index, "ENDINGS"), (std::vector<std::string>{"2/1 ENDGAME.ARJ"}));
  }
  std::string error;
  IndexSummary summary;
  // Indexes CD 2 alone, so the summary counts its one file, not those of the library. The GAME
  // search below shows that the rows of CD 1 stay and the old ones of CD 2 are gone.
  ASSERT_TRUE(updateLibraryIndex(lib.door->fs, lib.door->config, 2, lib.indexPath(), lib.reports, summary, &error))
      << error;
  EXPECT_EQ(summary.files, 1);
  auto index = lib.open();
  ASSERT_TRUE(index);
  EXPECT_FALSE(isStale(*index, lib.door->fs, lib.door->config, 2));
  EXPECT_EQ(IndexedLibrary::found(*index, "ENDINGS"), std::vector<std::string>{});
  EXPECT_EQ(IndexedLibrary::found(*index, "PUZZLE"), (std::vector<std::string>{"2/1 PUZZLE.ZIP"}));
  EXPECT_EQ(IndexedLibrary::found(*index, "GAME"),
            (std::vector<std::string>{"1/1 GAME.ZIP", "1/1 TETRIS.ZIP", "1/2 CHESS.ZIP"}));
  // Nothing is left beside the index.
  int files = 0;
  // Counts the files directly in HOME; the description directories are not regular files and add
  // 0. CDKEST.CFG lies one level higher, so the single file expected is the index.
  for (const auto& e : std::filesystem::directory_iterator(lib.dir.path() / "HOME")) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

// A disc full while the index is written (a limit on the file's size
// here): the build says why, leaves neither the index nor its temporary
// file, and keeps no connection to it (what SQLite holds is back to what it
// was).
TEST(LibraryIndexTest, AFailedBuildLeavesNoFileAndNoConnectionBehind) {
  IndexedLibrary lib;
  std::vector<std::string> lines;
  // Many rows make the index large enough for a limit of half its size to stop the build while it
  // is writing.
  for (int i = 0; i < 3000; ++i)
    lines.push_back(fileLine("F" + std::to_string(i) + ".ZIP", "100", "01-01-95", "File number " + std::to_string(i)));
  lib.writeDesc(1, "DIR1", crlfLines(lines));
  ASSERT_TRUE(lib.build());
  // The first build succeeds and serves to measure: it gives the full size for the limit, and
  // SQLite has made its first allocations before its memory is noted. The index is then removed,
  // so a file found later can only come from the failed build.
  const auto whole = std::filesystem::file_size(lib.indexPath());
  std::filesystem::remove(lib.indexPath());
  const sqlite3_int64 before = sqlite3_memory_used();

  rlimit was {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
  rlimit half = was;
  // Only the soft limit is lowered. The hard limit stays, so the old value can be put back right
  // after the build, before the test writes anything else.
  half.rlim_cur = whole / 2;
  struct sigaction quiet {}, old {};
  // A write past the limit raises SIGXFSZ, which ends the process by default. When it is ignored,
  // the write fails with an error instead, as it would on a full disc, so this has to be set
  // before the limit.
  quiet.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &quiet, &old);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &half), 0);
  std::string error;
  const bool built = buildLibraryIndex(lib.door->fs, lib.door->config, lib.indexPath(), lib.reports, lib.summary, &error);
  ::setrlimit(RLIMIT_FSIZE, &was);
  ::sigaction(SIGXFSZ, &old, nullptr);

  EXPECT_FALSE(built);
  EXPECT_FALSE(error.empty());
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(lib.dir.path() / "HOME")) files += e.is_regular_file();
  EXPECT_EQ(files, 0) << "the index or its temporary file was left";
  // SQLite counts the bytes it has handed out and not got back; a connection still open would hold
  // some of them.
  EXPECT_EQ(sqlite3_memory_used(), before) << "a connection to the failed index is still open";
}

TEST(LibraryIndexTest, ARemovedCatalogueIsStale) {
  IndexedLibrary lib;
  ASSERT_TRUE(lib.build());
  // The whole directory goes, not just a list. CD 2 is in the index, so the missing directory
  // makes it stale, unlike CD 3, which was never indexed.
  std::filesystem::remove_all(lib.dir.path() / "HOME/DESC2");
  auto index = lib.open();
  ASSERT_TRUE(index);
  EXPECT_TRUE(isStale(*index, lib.door->fs, lib.door->config, 2));
}

TEST(LibraryIndexTest, NoIndexOrAFileThatIsNoIndexIsSaidNotOpened) {
  IndexedLibrary lib;
  std::string why, error;
  EXPECT_FALSE(LibraryIndex::open(lib.indexPath(), &why));
  EXPECT_FALSE(std::filesystem::exists(lib.indexPath())) << "opening never creates an index";
  IndexSummary summary;
  // Updating one CD needs an existing index and must fail here: an index made on the spot would
  // hold that CD alone and look complete.
  EXPECT_FALSE(updateLibraryIndex(lib.door->fs, lib.door->config, 1, lib.indexPath(), lib.reports, summary, &error));
  EXPECT_NE(error.find("there is no library index yet"), std::string::npos) << error;
  // A file is now in the right place but with the wrong content, so opening has to look inside and
  // not only test that it exists.
  lib.dir.write("HOME/LIBRARY.IDX", "not an index at all, just text\r\n");
  EXPECT_FALSE(LibraryIndex::open(lib.indexPath(), &why));
  EXPECT_FALSE(why.empty());
}

TEST(LibraryIndexToolTest, IndexWritesTheIndexAndStatusTellsStaleCds) {
  IndexedLibrary lib;
  // A CD without a catalogue is reported but does not turn the exit code into a failure. The
  // counts are those of the fixture.
  EXPECT_EQ(lib.run({"index"}), kCatalogOk) << lib.err;
  EXPECT_EQ(lib.out,
            "CD 3: its description directory C:\\HOME\\DESC3 is missing: not indexed\n"
            "library index: 2 CDs, 7 files indexed, 1 CD left out\n"
            "written C:\\HOME\\LIBRARY.IDX\n");
  EXPECT_EQ(lib.run({"index", "--status"}), kCatalogOk) << lib.err;
  EXPECT_EQ(lib.out, "library index: 2 CDs indexed, 0 stale\n");
  // One line replaces the three of DIR2 on CD 1. That makes one of the two CDs stale, and status
  // then returns kCatalogProblems so that a script can act on it.
  lib.writeDesc(1, "DIR2", crlfLines({fileLine("CHESS.ZIP", "3000", "02-01-95", "Chess")}));
  EXPECT_EQ(lib.run({"index", "--status"}), kCatalogProblems);
  EXPECT_EQ(lib.out,
            "CD 1: its catalogue changed since it was indexed (run kestamor-catalog build 1 or index)\n"
            "library index: 2 CDs indexed, 1 stale\n");
  // An unknown option is refused as wrong usage and not taken for a plain index run.
  EXPECT_EQ(lib.run({"index", "--what"}), kCatalogUsage);
}

TEST(LibraryIndexToolTest, StatusWithoutAnIndexSaysSo) {
  IndexedLibrary lib;
  // The message goes to standard error, and the exit code is the one stale CDs give too: in both
  // cases the index needs to be made again.
  EXPECT_EQ(lib.run({"index", "--status"}), kCatalogProblems);
  EXPECT_EQ(lib.err, "kestamor-catalog: there is no library index yet: run kestamor-catalog index\n");
}

TEST(LibraryIndexToolTest, BuildOfACdIndexesItAfreshWhenThereIsAnIndex) {
  // Uses the plain fixture, because the lists here have to come from build itself and not be
  // written by hand.
  CatalogueLibrary lib;
  lib.addCd(1, test::cdLine("Disc", '0', "0"), false);
  lib.discFile("001A/HELLO.TXT", "hello");
  lib.writeConfig();
  ASSERT_EQ(lib.run({"build", "1"}), kCatalogOk) << lib.err;
  EXPECT_EQ(lib.out.find("library index"), std::string::npos) << "no index yet, none made";
  // From here on an index exists, and that alone makes the next build update it; the build above
  // made none.
  ASSERT_EQ(lib.run({"index"}), kCatalogOk) << lib.err;
  lib.discFile("001A/NEWFILE.TXT", "new");
  // The CD already has a catalogue, so the second build is forced. It writes the lists first and
  // indexes them afterwards, which is why the CD is not stale at the end.
  ASSERT_EQ(lib.run({"build", "1", "--force"}), kCatalogOk) << lib.err;
  EXPECT_NE(lib.out.find("library index: CD 1 indexed afresh (2 files)\n"), std::string::npos) << lib.out;
  std::string why;
  auto index = LibraryIndex::open((lib.dir.path() / "HOME" / "LIBRARY.IDX").string(), &why);
  ASSERT_TRUE(index) << why;
  // found is static and needs only an index, so it also serves a library that is no
  // IndexedLibrary.
  EXPECT_EQ(IndexedLibrary::found(*index, "NEWFILE"), (std::vector<std::string>{"1/1 NEWFILE.TXT"}));
  EXPECT_FALSE(isStale(*index, lib.door->fs, lib.door->config, 1));
}

}  // namespace
}  // namespace kestamor
