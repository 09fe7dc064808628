/*
 * Checks the plain and the colour form of a numbered directory list, and the reader that gets the
 * numbers back out of a row. The rows of directoryListLines are the reference: numbersNamedBy
 * reads them again, so a lost or doubled number shows up, and the colour records must show the
 * same rows once visible has removed their escape sequences.
 */
#include "catalog/directory_list_write.h"

#include <gtest/gtest.h>

#include <set>

#include "catalog/catalogue_check.h"

namespace kestamor {
namespace {

std::vector<DirectoryTitle> numbered(int n, const std::string& title = "A directory with a long title here") {
  std::vector<DirectoryTitle> dirs;
  for (int i = 1; i <= n; ++i) dirs.push_back({i, title + " " + std::to_string(i)});
  return dirs;
}

// What a record shows: the bytes outside escape sequences.
std::string visible(std::string_view rec) {
  std::string out;
  for (std::size_t i = 0; i < rec.size(); ++i) {
    if (rec[i] == '\x1b') {
      // In ESC [ 1 m the scan starts at '[', which lies in the range of final bytes and is
      // excepted so that the sequence does not end there. It stops on m, and the outer loop steps
      // over that.
      ++i;
      while (i < rec.size() && !(rec[i] >= 0x40 && rec[i] <= 0x7e && rec[i] != '[')) ++i;
      continue;
    }
    out += rec[i];
  }
  return out;
}

TEST(DirectoryListWriteTest, EveryDirectoryFitsTheRowsBothScreensShow) {
  struct Case {
    int dirs;
    std::size_t rows;
    std::size_t columns;
  };
  // At most 21 rows are used, with the fewest columns that allow it: 43 directories need 3
  // columns, and 43 / 3 rounded up gives 15 rows; 99 need 5 columns of 20.
  const Case cases[] = {{1, 1, 1}, {5, 5, 1}, {21, 21, 1}, {22, 11, 2}, {42, 21, 2}, {43, 15, 3},
                        {63, 21, 3}, {64, 16, 4}, {84, 21, 4}, {99, 20, 5}};
  for (const Case& c : cases) {
    std::vector<DirectoryTitle> dirs = numbered(c.dirs);
    std::vector<std::string> lines = directoryListLines(dirs);
    EXPECT_EQ(lines.size(), c.rows) << c.dirs;
    std::set<int> named;
    for (const std::string& line : lines) {
      EXPECT_LE(line.size(), 78u) << c.dirs << ": " << line;
      EXPECT_NE(line.back(), ' ') << c.dirs;
      for (int n : numbersNamedBy(line)) EXPECT_TRUE(named.insert(n).second) << c.dirs << ": " << n << " twice";
    }
    // Each number is read back from the list, so the caller sees it.
    EXPECT_EQ(named.size(), static_cast<std::size_t>(c.dirs)) << c.dirs;
    // Column by column: the first line starts with 1 and, with several
    // columns, holds rows + 1 next.
    EXPECT_EQ(lines[0].substr(0, 3), " 1 ") << c.dirs;
    if (c.columns > 1) {
      EXPECT_NE(lines[0].find(" " + std::to_string(c.rows + 1) + " "), std::string::npos) << c.dirs;
    }
  }
}

TEST(DirectoryListWriteTest, ExactLayoutOfAFewDirectories) {
  EXPECT_EQ(directoryListLines({{1, "Utilities"}, {2, "Games"}, {12, "Text files"}}),
            (std::vector<std::string>{" 1 Utilities", " 2 Games", "12 Text files"}));
  // 25 directories make 2 columns of 13 rows, so 14 starts the second one. The 6 characters of " 1
  // T 1" and 33 blanks put it at offset 39. Row 13 has no neighbour and ends without padding.
  std::vector<DirectoryTitle> many = numbered(25, "T");
  std::vector<std::string> lines = directoryListLines(many);
  EXPECT_EQ(lines[0], " 1 T 1" + std::string(33, ' ') + "14 T 14");
  EXPECT_EQ(lines[12], "13 T 13");
}

TEST(DirectoryListWriteTest, ColourRecordsShowTheSameRowsIn128Bytes) {
  for (int n : {1, 7, 21, 40, 63, 64, 99}) {
    std::vector<DirectoryTitle> dirs = numbered(n);
    std::vector<std::string> lines = directoryListLines(dirs);
    std::string records = colourListRecords(dirs);
    ASSERT_EQ(records.size(), lines.size() * kColourRecord) << n;
    for (std::size_t r = 0; r < lines.size(); ++r) {
      std::string_view rec(records.data() + r * kColourRecord, kColourRecord);
      // visible would also return padding blanks or NULs, so equality with the row means that all
      // the other bytes of the record belong to escape sequences.
      std::string shown = visible(rec);
      EXPECT_EQ(shown, lines[r]) << n << " row " << r;
      EXPECT_EQ(rec.find('\0'), std::string_view::npos);
      EXPECT_EQ(rec.find_first_of("\r\n"), std::string_view::npos);
    }
  }
}

TEST(NumbersNamedByTest, NumbersAtTheStartOfColumns) {
  struct Case {
    const char* line;
    std::vector<int> numbers;
  };
  // A number needs text after it: "10  20  30" gives 10 and 20 but not 30. A single blank inside a
  // title does not start a column, so "Windows 3" names nothing.
  const Case cases[] = {
      {" 1 Utilities", {1}},
      {"     1  Text files and a game", {1}},
      {" 1 Utilities                  14 Games", {1, 14}},
      {"1. Utilities   2) Games", {1, 2}},
      {"  Sample Shareware Disc", {}},
      {"Windows 3 programs", {}},
      {" 123 Not a directory number", {}},
      {" 7", {}},
      {"10  20  30", {10, 20}},
      {" 2 002A", {2}},
  };
  for (const Case& c : cases) EXPECT_EQ(numbersNamedBy(c.line), c.numbers) << c.line;
}

}  // namespace
}  // namespace kestamor
