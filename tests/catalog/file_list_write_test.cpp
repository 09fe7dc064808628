/*
 * Checks the steps that turn a file on a disc into rows of a list: a DOS name, a cleaned and
 * wrapped description, a date, and the layout in columns. The helpers are tested first, on tables
 * of single cases. The round trip then gives the rows of fileListLines to the functions that read
 * such lists, so writer and reader must agree on the columns. A | marks the rows that continue a
 * description, and cleanDescription turns that character into ! wherever a text contains it.
 */
#include "catalog/file_list_write.h"

#include <gtest/gtest.h>

#include "catalog/catalogue.h"
#include "core/config_files.h"
#include "support/env_setting.h"

namespace kestamor {
namespace {

TEST(DosListNameTest, NamesTheDoorCanServeAndWhyOthersAreLeftOut) {
  struct Case {
    const char* disc;
    const char* listed;  // empty: left out
    NameProblem why;
  };
  // The shape is judged before the characters: "Long File Name.txt" breaks both rules and reports
  // notDos, while "My File.txt" fits 8 and 3 and reports badCharacter. A final dot is accepted
  // only before a version, so "README.;1" is listed and "TRAILING." is not.
  const Case cases[] = {
      {"GAME.ZIP", "GAME.ZIP", NameProblem::none},
      {"game.zip", "GAME.ZIP", NameProblem::none},
      {"README", "README", NameProblem::none},
      {"12345678.123", "12345678.123", NameProblem::none},
      {"A", "A", NameProblem::none},
      {"GAME.ZIP;1", "GAME.ZIP", NameProblem::none},
      {"README.;1", "README", NameProblem::none},
      {"$TMP~1.(X)", "$TMP~1.(X)", NameProblem::none},
      {"123456789.TXT", "", NameProblem::notDos},
      {"GAME.ZIPX", "", NameProblem::notDos},
      {"A.B.C", "", NameProblem::notDos},
      {".hidden", "", NameProblem::notDos},
      {"TRAILING.", "", NameProblem::notDos},
      {"My File.txt", "", NameProblem::badCharacter},
      {"Long File Name.txt", "", NameProblem::notDos},
      {"PIPE|X.TXT", "", NameProblem::badCharacter},
      {"PLUS+.TXT", "", NameProblem::badCharacter},
      {"caf\xc3\xa9.txt", "", NameProblem::badCharacter},
      {"TAB\t.TXT", "", NameProblem::badCharacter},
      {"WILD*.TXT", "", NameProblem::badCharacter},
  };
  for (const Case& c : cases) {
    // Starts on a wrong value, so the function has to write none itself when a name is good.
    NameProblem why = NameProblem::badCharacter;
    EXPECT_EQ(dosListName(c.disc, &why), c.listed) << c.disc;
    EXPECT_EQ(why, c.why) << c.disc;
  }
}

TEST(CleanDescriptionTest, DropsControlsAndAnsiKeepsCp437AndReplacesPipes) {
  struct Case {
    const char* what;
    std::string raw;
    std::string clean;
    int pipes;
  };
  // Dropped controls leave no blank behind, and an unfinished sequence takes the rest of the text
  // with it: "cut" also loses the blank before the escape. Pipes count one by one, so | and ||
  // make 3. The literal before "cReset" is split because c is a hexadecimal digit and would extend
  // the escape \x1b.
  const Case cases[] = {
      {"plain", "A fine game", "A fine game", 0},
      {"DIZ lines joined", "  FINE GAME v1.0\r\n  for DOS  \r\n", "FINE GAME v1.0 for DOS", 0},
      {"tabs and runs of blanks", "one\t\ttwo     three", "one two three", 0},
      {"colour sequences", "\x1b[1;33mYELLOW\x1b[0m text", "YELLOW text", 0},
      {"cursor sequence with ?", "\x1b[?25lhidden cursor", "hidden cursor", 0},
      {"two-byte escape", "\x1b" "cReset", "Reset", 0},
      {"escape at the end", "end\x1b", "end", 0},
      {"unfinished sequence", "cut \x1b[1;3", "cut", 0},
      {"controls dropped", "bell\x07 and\x1a eof\x7f", "bell and eof", 0},
      {"CP437 kept", "\xB1\xB2\xDB box \xC4\xC4", "\xB1\xB2\xDB box \xC4\xC4", 0},
      {"pipes replaced and counted", "this | that || other", "this ! that !! other", 3},
      {"only blanks", " \r\n\t ", "", 0},
  };
  for (const Case& c : cases) {
    int pipes = 0;
    EXPECT_EQ(cleanDescription(c.raw, &pipes), c.clean) << c.what;
    EXPECT_EQ(pipes, c.pipes) << c.what;
  }
}

TEST(WrapDescriptionTest, CutsBetweenWordsWithinTheColumnsAndAtTheLineLimit) {
  // 46 is the room for a description: it starts at offset 33, and 33 + 46 = 79.
  const std::string word46(46, 'w');
  struct Case {
    const char* what;
    std::string text;
    std::size_t maxPieces;
    std::vector<std::string> pieces;
    bool cut;
  };
  // "The quick brown fox jumps over the lazy dog" has 43 characters, and " and" would make 47, so
  // the cut falls before "and" and its blank is dropped. Only text left over after maxPieces
  // pieces sets cut.
  const Case cases[] = {
      {"empty", "", 5, {}, false},
      {"fits", "short text", 5, {"short text"}, false},
      {"exactly 46", word46, 5, {word46}, false},
      {"cut at the last blank that fits",
       "The quick brown fox jumps over the lazy dog and then some more words follow here", 5,
       {"The quick brown fox jumps over the lazy dog", "and then some more words follow here"}, false},
      {"a word longer than a line is cut where it must", word46 + "xyz tail", 5, {word46, "xyz tail"}, false},
      {"blank right after 46", word46 + " next", 5, {word46, "next"}, false},
      {"more than allowed", "aaaa bbbb cccc", 1, {"aaaa bbbb cccc"}, false},
      {"left over is reported", word46 + " " + word46 + " tail", 2, {word46, word46}, true},
  };
  for (const Case& c : cases) {
    bool cut = false;
    EXPECT_EQ(wrapDescription(c.text, c.maxPieces, &cut), c.pieces) << c.what;
    EXPECT_EQ(cut, c.cut) << c.what;
  }
}

// Every line written is read back by the door's own rules into the same
// name, size, date and description, and none passes column 79.
TEST(FileListLinesTest, TheDoorReadsBackWhatWasWritten) {
  struct Case {
    const char* what;
    FileListEntry entry;
    std::size_t lines;
  };
  const std::string longText =
      "An adventure in a maze of twisty little passages, all alike, with a lamp, a sword, a troll "
      "under a bridge and a dragon asleep on a heap of gold. Find the exit before the lamp runs out.";
  // The largest size stands beside a name of the full 12 characters, where the two columns have
  // the least room between them.
  const Case cases[] = {
      {"no description", {"README", 184, "03-03-95", ""}, 1},
      {"short", {"GAME.ZIP", 123456, "01-02-95", "A fine game"}, 1},
      {"largest size", {"12345678.123", kLargestListedSize, "12-31-99", "Big"}, 1},
      {"zero size", {"EMPTY.TXT", 0, "01-01-80", "Nothing in it"}, 1},
      {"long description", {"MAZE.ZIP", 4096, "05-06-96", longText}, 5},
      {"CP437 description", {"ART.ZIP", 10, "05-06-96", "\xB0\xB1\xB2 blocks \xDB"}, 1},
  };
  for (const Case& c : cases) {
    // Starts as true, so fileListLines must clear it when the whole text fits.
    bool cut = true;
    std::vector<std::string> lines = fileListLines(c.entry, 10, &cut);
    EXPECT_FALSE(cut) << c.what;
    ASSERT_EQ(lines.size(), c.lines) << c.what;
    std::string description;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_LE(lines[i].size(), 79u) << c.what << ": " << lines[i];
      // Trimming takes the 31 leading blanks off a continuation row, which then begins with its |.
      // continuationDisplayLine has to put the text back at offset 33.
      std::string stripped = trimBlanks(lines[i]);
      if (i == 0) {
        ASSERT_EQ(classifyFileLine(stripped), FileLineKind::file) << c.what;
        FileLineFields f = splitDisplayLine(fileDisplayLine(stripped));
        EXPECT_EQ(trimBlanks(f.name), c.entry.name) << c.what;
        EXPECT_EQ(trimBlanks(f.size), std::to_string(c.entry.size)) << c.what;
        EXPECT_EQ(trimBlanks(f.tagSize), std::to_string(c.entry.size)) << c.what;
        EXPECT_EQ(f.date, c.entry.date) << c.what;
        description = trimBlanks(f.description);
      } else {
        ASSERT_EQ(classifyFileLine(stripped), FileLineKind::continuation) << c.what;
        EXPECT_EQ(lines[i].find('|'), 31u) << c.what;
        std::string shown = continuationDisplayLine(stripped);
        EXPECT_EQ(shown.find_first_not_of(' '), 33u) << c.what << ": text lines up with the descriptions";
        // The wrap drops the blank it cuts at, so one blank goes back between the pieces. This
        // restores longText because its words are separated by single blanks and none exceeds 46
        // characters.
        description += " " + trimBlanks(shown);
      }
    }
    EXPECT_EQ(description, c.entry.description) << c.what;
  }
}

TEST(FileListLinesTest, ColumnsAreExact) {
  // The name starts at offset 0, the size ends before offset 21, the date starts at 23 and the
  // description at 33.
  EXPECT_EQ(fileListLines({"GAME.ZIP", 123456, "01-02-95", "A fine game"}),
            std::vector<std::string>{"GAME.ZIP       123456  01-02-95  A fine game"});
  const std::string longDesc(60, 'x');
  // No part of the 60 x's fits whole after "word", so the first row ends at that blank. The long
  // word is then cut into 46 and 14.
  std::vector<std::string> lines = fileListLines({"X", 1, "01-02-95", "word " + longDesc});
  EXPECT_EQ(lines, (std::vector<std::string>{"X                   1  01-02-95  word",
                                             std::string(31, ' ') + "| " + std::string(46, 'x'),
                                             std::string(31, ' ') + "| " + std::string(14, 'x')}));
}

TEST(FileListLinesTest, ADescriptionLongerThanTheEntryHoldsIsCut) {
  std::string text;
  // 480 characters cannot fit in three rows of 46, so the limit must be reported through cut.
  for (int i = 0; i < 40; ++i) text += "wordy words ";
  bool cut = false;
  std::vector<std::string> lines = fileListLines({"X", 1, "01-02-95", text}, 3, &cut);
  EXPECT_EQ(lines.size(), 3u);
  EXPECT_TRUE(cut);
}

TEST(ListDateTest, MonthDayYearOfTheLocalDate) {
  {
    // The times below are midnights in UTC, so a zone west of it would give the day before. The
    // inner block ends before the second tzset, as the setting must be undone before the zone is
    // read again.
    test::EnvSetting tz("TZ", "UTC");
    tzset();
    EXPECT_EQ(listDate(0), "01-01-70");
    EXPECT_EQ(listDate(794188800), "03-03-95");   // 1995-03-03
    EXPECT_EQ(listDate(1767139200), "12-31-25");  // 2025-12-31
  }
  tzset();  // the zone the run had before
}

}  // namespace
}  // namespace kestamor
