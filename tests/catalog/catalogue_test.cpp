/*
 * Checks how CD table lines and file list lines are cut into fields, and how directory paths are
 * put together, all from literal strings without a disc or a configuration file. A CD line yields
 * title, off line flag, level and path by column, and a lookup by number guards the ends of the
 * table. A list line is first trimmed and classified; a file line then goes through
 * fileDisplayLine to splitDisplayLine, while a continuation has a display form of its own. The
 * tables put each case in a SCOPED_TRACE, so a failure names its input.
 */
#include "catalog/catalogue.h"

#include <gtest/gtest.h>

#include "core/config_files.h"
#include "core/door_config.h"

namespace kestamor {
namespace {

// Fills the title up to its fixed width so that the next character lands in the flag column. A
// longer string would be cut to n.
std::string pad(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}

TEST(CdEntryTest, FieldsAreCutFromTheColumnsAfterTrailingBlanksGo) {
  struct Case {
    const char* what;
    std::string line;
    std::string title;
    bool offLine;
    std::int16_t level;
    std::string path;
  };
  const std::string title = pad("Games of the World", 32);
  // Counting from 1, the title takes columns 1 to 32, the flag 33, the level 35 to 38 and the path
  // 40 to 42. Only '1' means off line. In "12X4" the digits stop at X and give 12. A title keeps
  // its padding when something follows it, but loses it when the line ends there.
  const Case cases[] = {
      {"full line", title + "0 0020 E:\\ ignored", title, false, 20, "E:\\"},
      {"two blanks and 20", title + "0   20 F:\\", title, false, 20, "F:\\"},
      {"four blanks", title + "0      G:\\", title, false, 0, "G:\\"},
      {"four letters", title + "0 ABCD G:\\", title, false, 0, "G:\\"},
      {"digits stop at a letter", title + "1 12X4 H:\\", title, true, 12, "H:\\"},
      {"33 characters ending in 1", title + "1", title, true, 0, ""},
      {"off line then blanks only", title + "1      ", title, true, 0, ""},
      {"any other character is on line", title + "Y 0001 E:\\", title, false, 1, "E:\\"},
      {"three characters", "ABC", "ABC", false, 0, ""},
      {"empty", "", "", false, 0, ""},
      {"blanks only", "      ", "", false, 0, ""},
      {"path cut short", title + "0 0005 E:", title, false, 5, "E:"},
      {"largest four-digit level", title + "0 9999 E:\\", title, false, 9999, "E:\\"},
      {"CP437 title kept", "\xB1\xC4 Disc", "\xB1\xC4 Disc", false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CdEntry cd = cdEntryFromLine(c.line);
    EXPECT_EQ(cd.title, c.title);
    EXPECT_EQ(cd.offLine, c.offLine);
    EXPECT_EQ(cd.securityLevel, c.level);
    EXPECT_EQ(cd.cdPath, c.path);
  }
}

TEST(CdEntryTest, TableEntriesOutsideTheTableAreEmpty) {
  DoorConfig config;
  config.cdLines[1] = pad("First", 32) + "0 0000 E:\\";
  config.cdLines[2] = pad("Second", 32) + "1 0000 F:\\";
  config.cdCount = 2;
  EXPECT_EQ(cdEntryFor(config, 2).cdPath, "F:\\");
  EXPECT_TRUE(cdEntryFor(config, 2).offLine);
  // CD numbers start at 1, so 0 and 3 lie just outside a table of two. Such numbers must give an
  // empty entry and not read beyond the lines.
  for (int n : {0, -1, 3, 2001, 40000}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(cdEntryFor(config, n).title, "");
    EXPECT_EQ(cdEntryFor(config, n).cdPath, "");
  }
}

TEST(CataloguePathTest, DescriptionAndDiscDirectories) {
  EXPECT_EQ(descDirFor("C:\\KEST", 7), "C:\\KEST\\DESC7");
  EXPECT_EQ(descDirFor("C:\\KEST", 12), "C:\\KEST\\DESC12");
  EXPECT_EQ(descDirFor("", 1), "\\DESC1");
  struct Case {
    std::string path, typed, want;
  };
  // The typed number is filled up to three digits and gets an A, so "5" and "05" both give 005A
  // and nothing typed gives 000A. No backslash is added: the CD path has to bring its own.
  const Case cases[] = {
      {"E:\\", "5", "E:\\005A"},   {"E:\\", "12", "E:\\012A"}, {"E:\\", "05", "E:\\005A"},
      {"F:\\", "7", "F:\\007A"},   {"", "3", "003A"},          {"E:\\", "123", "E:\\123A"},
      {"E:\\", "", "E:\\000A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(cdDirectoryPath(c.path, c.typed), c.want);
  }
  CdEntry cd;
  cd.cdPath = "F:\\";
  EXPECT_EQ(cdDirectoryPath(cd, "7"), "F:\\007A");
}

TEST(FileListLineTest, ClassificationAfterStripping) {
  struct Case {
    std::string raw;
    FileLineKind kind;
  };
  // A bar anywhere makes a continuation, even behind a complete file name, size and date. This is
  // why a description must not hold one.
  const Case cases[] = {
      {"", FileLineKind::empty},
      {"      ", FileLineKind::empty},
      {"                               | more text", FileLineKind::continuation},
      {"GAME.ZIP     123 01-01-95  A game | with a bar", FileLineKind::continuation},
      {"|", FileLineKind::continuation},
      {"GAME.ZIP", FileLineKind::file},
      {"\t", FileLineKind::file},                 // only blanks are stripped
      {std::string("\0", 1), FileLineKind::file},  // NUL is a character
      {"\xB1\xB1", FileLineKind::file},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    // Classification expects a trimmed line: the six blanks count as empty here because trimBlanks
    // has removed them first.
    EXPECT_EQ(classifyFileLine(trimBlanks(c.raw)), c.kind);
  }
  EXPECT_EQ(trimBlanks("  A B  "), "A B");
}

TEST(FileListLineTest, DisplayLineAndFields) {
  struct Case {
    const char* what;
    std::string stripped;
    std::size_t length;
    FileLineFields want;
  };
  // The pieces are 12 + 1 + 8 + 2 + 8 + 2 + 11 = 44 characters, and the display line drops two
  // separator characters, leaving 42. tagSize is the size column plus the character after it.
  const std::string normal = "GAME.ZIP    " " " "  123456" "  " "01-02-95" "  " "A fine game";
  // The description starts at character 34. Lines of up to 33 characters are padded to a display
  // length of 45, with 14 blanks as description; one of 34 is not, and so comes out shorter, at
  // 32.
  const Case cases[] = {
      {"normal line", normal, normal.size() - 2,
       {"GAME.ZIP    ", "  123456", "  123456 ", "01-02-95", "A fine game"}},
      {"seven-character name only", "FOO.ZIP", 45,
       {"FOO.ZIP     ", "        ", "         ", "        ", std::string(14, ' ')}},
      {"33 characters is padded", std::string(33, 'x'), 45,
       {std::string(12, 'x'), std::string(8, 'x'), std::string(9, 'x'), std::string(8, 'x'),
        std::string(14, ' ')}},
      {"34 characters is not padded", std::string(34, 'y'), 32,
       {std::string(12, 'y'), std::string(8, 'y'), std::string(9, 'y'), std::string(8, 'y'), "y"}},
      {"separator characters are dropped", "ABCDEFGHIJKLmSSSSSSSSxxDDDDDDDDzzDESC", 35,
       {"ABCDEFGHIJKL", "SSSSSSSS", "SSSSSSSSx", "DDDDDDDD", "DESC"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string d = fileDisplayLine(c.stripped);
    EXPECT_EQ(d.size(), c.length);
    FileLineFields f = splitDisplayLine(d);
    EXPECT_EQ(f.name, c.want.name);
    EXPECT_EQ(f.size, c.want.size);
    EXPECT_EQ(f.tagSize, c.want.tagSize);
    EXPECT_EQ(f.date, c.want.date);
    EXPECT_EQ(f.description, c.want.description);
  }
}

TEST(FileListLineTest, VeryLongLineKeepsItsDescription) {
  // The columns before the description take 13 + 10 + 10 = 33 characters, so all 100000 letters
  // belong to it; none may be lost to a length limit.
  std::string line = "BIG.ZIP      " "       1  " "01-01-95  " + std::string(100000, 'd');
  FileLineFields f = splitDisplayLine(fileDisplayLine(line));
  EXPECT_EQ(f.name, "BIG.ZIP     ");
  EXPECT_EQ(f.size, "       1");
  EXPECT_EQ(f.description, std::string(100000, 'd'));
}

TEST(FileListLineTest, ContinuationLinesLineUpUnderTheDescriptions) {
  // Just the first character is replaced by 32 blanks; the blank after the bar stays, so the text
  // itself begins in column 34.
  EXPECT_EQ(continuationDisplayLine("| second line"), std::string(32, ' ') + " second line");
  EXPECT_EQ(continuationDisplayLine("|"), std::string(32, ' '));
  // The first character goes whatever it is.
  EXPECT_EQ(continuationDisplayLine("ab|c"), std::string(32, ' ') + "b|c");
}

}  // namespace
}  // namespace kestamor
