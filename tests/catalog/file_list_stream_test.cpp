/*
 * Checks that a file list comes out in pages of at most 22 lines, with the blanks around each line
 * and the blank lines themselves removed. pagesOf drives the stream in the order a caller needs:
 * open, then nextPage and more in turn until one of them says that nothing is left. The lines
 * carry their own numbers, so the first and last of a page show where the breaks fall.
 */
#include "catalog/file_list_stream.h"

#include <gtest/gtest.h>

#include "support/door_fixture.h"

namespace kestamor {
namespace {

using test::TempDir;

std::string numberedLines(int n, const std::string& end = "\r\n") {
  std::string out;
  for (int i = 1; i <= n; ++i) out += "  L" + std::to_string(i) + "  " + end;
  return out;
}

// Pages of the list as their first and last lines.
std::vector<std::pair<std::string, std::string>> pagesOf(const std::string& bytes, std::size_t* maxLines = nullptr) {
  TempDir dir;
  dir.write("LIST", bytes);
  DosFs fs(dir.str());
  FileListStream s;
  EXPECT_EQ(s.open(fs, "LIST", true), 0);
  std::vector<std::pair<std::string, std::string>> pages;
  std::vector<std::string> page;
  for (;;) {
    s.nextPage(page);
    if (maxLines) *maxLines = std::max(*maxLines, page.size());
    // A list without text gives an empty page, which has no front or back to store.
    if (page.empty()) break;
    pages.emplace_back(page.front(), page.back());
    // more must look past blank lines: 22 lines followed only by blank ones are a single page.
    if (!s.more()) break;
  }
  return pages;
}

TEST(FileListStreamTest, PagesOf22WithTheHeldLineFirst) {
  using P = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(pagesOf(numberedLines(10)), (P{{"L1", "L10"}}));
  EXPECT_EQ(pagesOf(numberedLines(22)), (P{{"L1", "L22"}}));
  EXPECT_EQ(pagesOf(numberedLines(23)), (P{{"L1", "L22"}, {"L23", "L23"}}));
  EXPECT_EQ(pagesOf(numberedLines(44)), (P{{"L1", "L22"}, {"L23", "L44"}}));
  EXPECT_EQ(pagesOf(numberedLines(45, "\r")), (P{{"L1", "L22"}, {"L23", "L44"}, {"L45", "L45"}}));
  EXPECT_EQ(pagesOf(""), P{});
  EXPECT_EQ(pagesOf("\r\n  \r\n\n"), P{});
  // Blank lines anywhere, also where the held line would be.
  std::string gappy = numberedLines(22) + "\r\n   \r\n" + "  L23\n";
  EXPECT_EQ(pagesOf(gappy), (P{{"L1", "L22"}, {"L23", "L23"}}));
  EXPECT_EQ(pagesOf(numberedLines(22) + "\r\n\r\n  \r\n"), (P{{"L1", "L22"}}));
}

TEST(FileListStreamTest, AHundredThousandLinesHoldOnePageAtATime) {
  std::size_t maxLines = 0;
  auto pages = pagesOf(numberedLines(100000), &maxLines);
  // Adding 21 rounds the division up: 4545 full pages hold 99990 lines, and a 4546th takes the
  // last 10.
  ASSERT_EQ(pages.size(), (100000u + 21) / 22);
  EXPECT_EQ(pages.back().second, "L100000");
  EXPECT_EQ(pages[1].first, "L23");
  EXPECT_LE(maxLines, 22u);
}

}  // namespace
}  // namespace kestamor
