/*
 * Checks how the door reads its settings: a single line is cleaned, a command line is split at its
 * slashes, and two configuration files are taken line by line into a DoorConfig. LineSplitter
 * feeds both file loaders, so its rules on line ends decide which number a line gets. In these
 * files the position of a line gives its meaning: header supplies the 14 fixed lines of
 * CDKEST.CFG, and what a test appends after them becomes the list of CDs. dropDirFor reads back
 * what loadDoorCfg stored.
 */
#include "core/config_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestamor {
namespace {

using namespace std::string_literals;

TEST(CleanLineTest, CutsAtTheFirstNulOrStripsBlanks) {
  // The s suffix keeps the bytes after an embedded NUL, where a plain literal would end when made
  // into a string. The two rules exclude each other: a text with a NUL keeps its leading blanks.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {"  C:\\BBS\\NODE1  ", "C:\\BBS\\NODE1"},
      {"inner  blanks stay", "inner  blanks stay"},
      {"\tTAB\t", "\tTAB\t"},                // only the blank character is stripped
      {"  abc\0def  "s, "  abc"},            // a NUL: the text before it, unchanged
      {"\0after"s, ""},
      {"abc \0"s, "abc "},
      {"\xB1\xC4 ", "\xB1\xC4"},             // CP437 bytes are ordinary characters
  };
  for (const Case& c : cases) EXPECT_EQ(cleanLine(c.in), c.out) << testing::PrintToString(c.in);
}

TEST(NumberFormTest, LeadingBlankUnlessNegative) {
  EXPECT_EQ(numberForm(25), " 25");
  EXPECT_EQ(numberForm(0), " 0");
  EXPECT_EQ(numberForm(-53), "-53");
}

TEST(ParseCommandLineTest, Words) {
  struct Case {
    // The words are node, port and IRQ. LOCAL counts only as the whole text, so in "LOCAL/1" it is
    // a node word without a number, giving 0, and 1 is the port. portGiven tells a port of 0 from
    // none at all. 70000 becomes 70000 - 65536 = 4464, and &H3F8 is 1016.
    std::string text;
    bool local;
    int node;
    bool portGiven;
    int port, irq;
  } cases[] = {
      {"", false, 0, false, 0, 0},
      {"LOCAL", true, 0, false, 0, 0},
      {"local", true, 0, false, 0, 0},         // any case
      {"   LoCaL", true, 0, false, 0, 0},      // leading blanks go
      {"LOCAL ", false, 0, false, 0, 0},       // trailing blanks stay: not "LOCAL"
      {"LOCAL/1", false, 0, true, 1, 0},       // first word is no number
      {"3", false, 3, false, 0, 0},
      {"3/2", false, 3, true, 2, 0},
      {"3/1000/5", false, 3, true, 1000, 5},
      {"//3///2//", false, 3, true, 2, 0},     // runs of "/" are one separator
      {"/ 4 / 7 /9/11", false, 4, true, 7, 9}, // blanks inside words; a fourth word is ignored
      {"1/-5/-1", false, 1, true, -5, -1},
      {"70000", false, 4464, false, 0, 0},     // the low 16 bits of the value
      {"2/&H3F8/4", false, 2, true, 1016, 4},  // "&H" hexadecimal as parseInteger reads it
  };
  for (const Case& c : cases) {
    DoorConfig config;
    parseCommandLine(config, c.text);
    SCOPED_TRACE(c.text);
    EXPECT_EQ(config.localRequested, c.local);
    EXPECT_EQ(config.nodeLine, c.node);
    EXPECT_EQ(config.portGiven, c.portGiven);
    EXPECT_EQ(config.portOverride, c.port);
    EXPECT_EQ(config.irqOverride, c.irq);
  }
}

std::vector<std::string> split(std::string_view text, std::size_t maxLine = 32767) {
  LineSplitter next(text, maxLine);
  // A line end closes a line and does not open another, so "a\r\nb\r\n" gives two lines, while
  // text after the last end still counts as one.
  std::vector<std::string> lines;
  std::string line;
  while (next(line)) lines.push_back(line);
  return lines;
}

TEST(LineSplitterTest, LineEnds) {
  using V = std::vector<std::string>;
  EXPECT_EQ(split(""), V{});
  EXPECT_EQ(split("a\r\nb\r\n"), (V{"a", "b"}));
  EXPECT_EQ(split("a\rb\r"), (V{"a", "b"}));
  EXPECT_EQ(split("a\nb"), (V{"a", "b"}));
  EXPECT_EQ(split("a\r\n\r\nb"), (V{"a", "", "b"}));
  EXPECT_EQ(split("a\n\rb"), (V{"a", "", "b"}));  // LF then CR: two ends
  EXPECT_EQ(split("\0x\n"s), (V{"\0x"s}));
  // Characters beyond the limit are dropped up to the line end: "ef" does not come back as a line
  // of its own.
  EXPECT_EQ(split("abcdef\nxy", 4), (V{"abcd", "xy"}));
}

std::string lines(int count, const std::string& prefix = "line") {
  std::string out;
  for (int i = 1; i <= count; ++i) out += prefix + std::to_string(i) + "\r\n";
  return out;
}

TEST(DoorCfgTest, StoresTheFirstHundredLinesThroughCleanLine) {
  DoorConfig config;
  // Three lines come before X1, so the hundredth line of the file is X97 and the later ones are
  // not stored.
  std::string text = "  C:\\BBS\\NODE1  \r\nD:\\NODE2\0junk\r\n\r\n"s + lines(120, "X");
  EXPECT_EQ(loadDoorCfg(config, LineSplitter(text)), 100);
  EXPECT_EQ(dropDirFor(config, 1), "C:\\BBS\\NODE1");
  EXPECT_EQ(dropDirFor(config, 2), "D:\\NODE2");
  EXPECT_EQ(dropDirFor(config, 3), "");
  EXPECT_EQ(dropDirFor(config, 100), "X97");
  for (int n : {0, -1, 101, 32767}) EXPECT_EQ(dropDirFor(config, n), "") << n;

  DoorConfig shortFile;
  EXPECT_EQ(loadDoorCfg(shortFile, LineSplitter("only\n")), 1);
  EXPECT_EQ(dropDirFor(shortFile, 2), "");  // beyond the last line read
}

// 14 header lines with the values of a typical library.
std::string header() {
  return "Kestamor configuration\r\n"  // 1 ignored
         " 60 \r\n"                     // 2 time limit
         "500\r\n"                      // 3 download limit, K
         "ignored\r\n"                  // 4
         "  C:\\KEST  \r\n"             // 5 home directory
         "ignored\r\n"                  // 6
         "0\r\n"                        // 7 activity log
         "10\r\n"                       // 8 idle limit
         "C:\\KEST\\LOCALWRK\r\n"       // 9 local work directory
         "2\r\n"                        // 10 FOSSIL mode
         "ignored\r\n"                  // 11
         "1\r\n"                        // 12 description mode
         "ignored\r\n"                  // 13
         " 100\r\n";                    // 14 sysop level
}

TEST(CdkestCfgTest, HeaderFields) {
  DoorConfig c;
  loadCdkestCfg(c, LineSplitter(header()));
  EXPECT_EQ(c.timeLimitText, "60");
  EXPECT_EQ(c.downloadLimitK, "500");
  EXPECT_EQ(c.homeDir, "C:\\KEST");
  EXPECT_EQ(c.activityLog, 0);
  EXPECT_EQ(c.idleLimit, 10);
  EXPECT_EQ(c.localWorkDir, "C:\\KEST\\LOCALWRK");
  EXPECT_EQ(c.fossilMode, 2);
  EXPECT_EQ(c.descMode, 1);
  EXPECT_EQ(c.sysopLevel, "100");
  EXPECT_EQ(c.cdCount, 0);
}

TEST(CdkestCfgTest, ANulEndsAHeaderValue) {
  DoorConfig c;
  std::string text = header();
  // The 11 characters replaced include the blanks on both sides. cleanLine keeps blanks in a text
  // with a NUL, so the new value is written without them.
  text.replace(text.find("  C:\\KEST  "), 11, "C:\\KEST\0\x01garbage"s);
  loadCdkestCfg(c, LineSplitter(text));
  EXPECT_EQ(c.homeDir, "C:\\KEST");
}

TEST(CdkestCfgTest, ShortFilesKeepTheDefaults) {
  for (int count : {0, 1, 6, 13}) {
    DoorConfig c;
    loadCdkestCfg(c, LineSplitter(lines(count)));
    SCOPED_TRACE(count);
    if (count < 7) {
      EXPECT_EQ(c.activityLog, 1);  // fewer than seven lines: still on
    }
    EXPECT_EQ(c.cdCount, 0);
    if (count < 5) {
      EXPECT_EQ(c.homeDir, "");
    }
  }
}

TEST(CdkestCfgTest, CdLines) {
  struct Case {
    const char* name;
    std::string cdPart;  // what follows the 14 header lines
    int count;
    std::vector<std::string> entries;  // entries 1.. expected
  } cases[] = {
      {"exactly 14 lines", "", 0, {}},
      {"empty line 15", "\r\n", 1, {""}},
      {"blank line 15 stored stripped", "    \r\nCD2\r\n", 1, {""}},
      {"line 15 stripped, 16 on kept", "  First CD  \r\n  Second CD  \r\n\tThird\r\n", 3,
       {"First CD", "  Second CD  ", "\tThird"}},
      {"a blank line ends the list and is counted", "A\r\nB\r\n   \r\nC\r\nD\r\n", 3, {"A", "B", "   "}},
      {"an empty line ends it too", "A\r\n\r\nC\r\n", 2, {"A", ""}},
      {"a NUL-led line ends it", "A\r\n\0rest\r\nC\r\n"s, 2, {"A", "\0rest"s}},
      {"no final line end", "A\r\nB", 2, {"A", "B"}},
      {"LF-only line ends", "A\nB\n", 2, {"A", "B"}},
      {"CR-only line ends", "A\rB\r", 2, {"A", "B"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorConfig config;
    loadCdkestCfg(config, LineSplitter(header() + c.cdPart));
    EXPECT_EQ(config.cdCount, c.count);
    // Entries are numbered from 1, so index 0 holds no CD.
    for (std::size_t i = 0; i < c.entries.size(); ++i) EXPECT_EQ(config.cdLines[i + 1], c.entries[i]) << i + 1;
  }
}

TEST(CdkestCfgTest, AtMost2000Cds) {
  DoorConfig config;
  // 2500 names are offered, and the vector stops at 2001 elements: index 0 and the 2000 CDs.
  loadCdkestCfg(config, LineSplitter(header() + lines(2500, "CD")));
  EXPECT_EQ(config.cdCount, 2000);
  EXPECT_EQ(config.cdLines[2000], "CD2000");
  EXPECT_EQ(config.cdLines.size(), 2001u);
}

}  // namespace
}  // namespace kestamor
