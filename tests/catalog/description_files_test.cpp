/*
 * Checks two readers that turn a directory's description listing into a lookup from file name to
 * text, and the check that tells such listings by their name. Each reader takes its lines from a
 * LineSplitter and fills a DirectoryDescriptions, which the tests then ask through find and, for
 * FILES.BBS, through heading. Lookups ignore case, so an entry can be written one way and asked
 * for another.
 */
#include "catalog/description_files.h"

#include <gtest/gtest.h>

#include <set>

namespace kestamor {
namespace {

DirectoryDescriptions filesBbs(const std::string& text, std::set<std::string> onDisc = {}) {
  DirectoryDescriptions d;
  LineSplitter next(text);
  // The set compares exactly, so a name in onDisc counts only in the spelling that the reader
  // passes on.
  readFilesBbs(next, d, [&](std::string_view n) { return onDisc.count(std::string(n)) != 0; });
  return d;
}

TEST(FilesBbsTest, EntriesContinuationsAndTheHeading) {
  DirectoryDescriptions d = filesBbs(
      "--- Arcade games ---\r\n"
      "Collected in 1995\r\n"
      "PONG.ZIP     The first video game\r\n"
      "             | in glorious monochrome\r\n"
      "pacman.zip   Eat the dots\r\n"
      "   + and flee the ghosts\r\n"
      "\r\n"
      "Remarks between entries are skipped\r\n"
      "TETRIS.ZIP   [12] Falling blocks\r\n"
      "DOOM.ZIP     2345678  01-02-94  Demons on Mars\r\n"
      "README       Read me (known to be on the disc)\r\n"
      "PONG.ZIP     A second entry is ignored\r\n",
      {"README"});
  EXPECT_EQ(d.heading, "Arcade games");
  struct Case {
    const char* name;
    const char* description;
  };
  // PONG.ZIP keeps its first entry, and a continuation joins with one blank in place of its | or +
  // mark. TETRIS.ZIP loses the [12] and DOOM.ZIP its size and date.
  const Case cases[] = {
      {"PONG.ZIP", "The first video game in glorious monochrome"},
      {"PACMAN.ZIP", "Eat the dots and flee the ghosts"},
      {"pacman.ZIP", "Eat the dots and flee the ghosts"},
      {"PACMAN.ZIP;1", "Eat the dots and flee the ghosts"},
      {"TETRIS.ZIP", "Falling blocks"},
      {"DOOM.ZIP", "Demons on Mars"},
      {"README", "Read me (known to be on the disc)"},
  };
  for (const Case& c : cases) {
    const std::string* found = d.find(c.name);
    ASSERT_NE(found, nullptr) << c.name;
    EXPECT_EQ(*found, c.description) << c.name;
  }
  // The first words of the two remark lines have no extension and, unlike README, are not in
  // onDisc, so they must not become entries.
  EXPECT_EQ(d.find("REMARKS"), nullptr);
  EXPECT_EQ(d.find("COLLECTED"), nullptr);
}

TEST(FilesBbsTest, NoHeadingWhenTheFirstLineIsAnEntry) {
  EXPECT_EQ(filesBbs("GAME.ZIP  A game\r\nLater remark\r\n").heading, "");
  EXPECT_EQ(filesBbs("").heading, "");
}

TEST(DescriptIonTest, PlainAndQuotedNamesAndProgramData) {
  DirectoryDescriptions d;
  LineSplitter next(
      "GAME.ZIP A fine game\n"
      "\"Long Name.txt\" A long name\n"
      "notes.txt Notes\x04\xC2program data\n"
      "\"unclosed name\n"
      "LONELY\n");
  readDescriptIon(next, d);
  ASSERT_NE(d.find("GAME.ZIP"), nullptr);
  EXPECT_EQ(*d.find("game.zip"), "A fine game");
  ASSERT_NE(d.find("LONG NAME.TXT"), nullptr);
  EXPECT_EQ(*d.find("Long Name.txt"), "A long name");
  ASSERT_NE(d.find("NOTES.TXT"), nullptr);
  // The byte 0x04 ends the text, so the program data after it stays out.
  EXPECT_EQ(*d.find("NOTES.TXT"), "Notes");
  // A name with no text is still an entry: find gives a pointer to an empty string, not null.
  ASSERT_NE(d.find("LONELY"), nullptr);
  EXPECT_EQ(*d.find("LONELY"), "");
}

TEST(DescriptionFileTest, TheTwoDescriptionFilesInAnyCase) {
  for (const char* yes : {"FILES.BBS", "files.bbs", "DESCRIPT.ION", "descript.ion", "FILES.BBS;1"})
    EXPECT_TRUE(isDescriptionFile(yes)) << yes;
  for (const char* no : {"FILES.TXT", "DESCRIPT", "FILE_ID.DIZ", "XFILES.BBS"}) EXPECT_FALSE(isDescriptionFile(no)) << no;
}

}  // namespace
}  // namespace kestamor
