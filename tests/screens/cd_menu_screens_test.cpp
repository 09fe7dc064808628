/*
 * Checks the CD menu from both ends: the exact strings sent down the line to the caller, and the
 * 80-column text cells of the local screen. Rows 13 to 18 hold six titles from the catalogue,
 * whose entries count from 1. A test fills the door's config first, then hooks the line, then
 * draws, so that the recorded list holds just the output under test. Drawing also writes back to
 * the table, where blank entries become 32 blanks.
 */
#include "screens/cd_menu_screens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/door_fixture.h"
#include "support/notation.h"

namespace kestamor {
namespace {

using test::DoorFixture;
using test::notation;

std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// Records every transmit as one string, as the caller's terminal gets them.
struct Transmits {
  // The callback keeps this object's address, so the instance must not be copied or moved and must
  // outlive any later transmit. Strings sent before it is built are not recorded.
  explicit Transmits(DoorFixture& f) {
    f.line->onTransmit = [this](std::string_view s) { all.emplace_back(s); };
  }
  std::vector<std::string> all;
};

// A catalogue as CDKEST.CFG gives it: a full fixed-column line (title, off-line
// flag, level, path), a short one, a blank one and one cut by a NUL.
void catalogue(Door& door) {
  door.config.cdLines[1] = "Games Collection Volume One     1 0020 E:\\";
  door.config.cdLines[2] = "Utilities";
  door.config.cdLines[3] = "      ";
  // The length is given because the constructor from a plain literal stops at the first NUL, which
  // here would yield an empty string.
  door.config.cdLines[4] = std::string("\0junk", 5);
  door.config.cdLines[5] = "Clip Art";
  door.config.cdLines[6] = "Fonts and More Fonts, Every Size Ever Made";
  door.config.cdLines[7] = "Seventh";
  door.config.cdLines[8] = "Eighth";
  door.config.cdCount = 8;
}

TEST(CdMenuScreensTest, BannerSpellsInBlockLettersWithinSixtyFiveColumns) {
  const auto& banner = cdMenuBanner();
  bool strokes = false, shadow = false;
  for (const std::string& row : banner) {
    // The menu puts the banner at column 7 for the caller and at column 8 locally, so 65 bytes end
    // at column 72 at the latest. Each glyph is one byte, which makes size() a width.
    EXPECT_LE(row.size(), 65u);
    EXPECT_FALSE(row.empty());
    for (char c : row) {
      EXPECT_TRUE(c == ' ' || c == '\xDB' || c == '\xB1') << static_cast<int>(c);
      strokes |= c == '\xDB';
      shadow |= c == '\xB1';
    }
  }
  EXPECT_TRUE(strokes);
  EXPECT_TRUE(shadow);
}

TEST(CdMenuScreensTest, CallerGetsTheWholeMenuStringByString) {
  DoorFixture f;
  catalogue(*f.door);
  Transmits sent(f);
  sendCdMenuRemote(*f.door);

  std::vector<std::string> want = {"\x1b[2J\r\n", "\x1b[1B"};
  for (int r = 0; r < 5; ++r)
    want.push_back("\x1b[" + std::to_string(r + 2) + ";7f\x1b[1;34m" + cdMenuBanner()[static_cast<std::size_t>(r)]);
  const std::string rule = notation("─────────────────────────────────────────────────────────────────────────────");
  // A dash takes three bytes in UTF-8 and must come out of notation() as one byte per cell. The
  // size of 77 confirms that before the long list below relies on it.
  ASSERT_EQ(rule.size(), 77u);
  const std::string row12 = notation("║") + blanks(47) + notation("│") + blanks(18) + notation("│");
  std::vector<std::string> more = {
      notation("ESC[8;7fESC[0;37mKestamor"),
      notation("ESC[9;1fESC[1;37m") + rule,
      notation("ESC[10;25fESC[0;35mPlease Select a CD to view!"),
      notation("ESC[11;6fESC[0;34m╓───┤        ├──────────────────────────────────┬──────────────────┐"),
      notation("ESC[11;12fESC[1;34mPage 1"),
      notation("ESC[12;6fESC[0;34m") + row12,
      notation("ESC[13;6fESC[0;34m║  1. ESC[0;37mGames Collection Volume One     ESC[2CESC[0;34m╓───┐   │                  │"),
      notation("ESC[14;6fESC[0;34m║  2. ESC[0;37mUtilitiesESC[2CESC[0;34m║   │   │   [ESC[0;37mDESC[0;34m]ownload     │"),
      notation("ESC[15;6fESC[0;34m║  3. ESC[0;37m") + blanks(32) +
          notation("ESC[2CESC[0;34m╚═══╛   │   [ESC[0;37mSESC[0;34m]creen       │"),
      notation("ESC[16;6fESC[0;34m║  4. ESC[0;37m") + blanks(32) +
          notation("ESC[2CESC[0;34m╓───┐   │   [ESC[0;37mHESC[0;34m]elp         │"),
      notation("ESC[17;6fESC[0;34m║  5. ESC[0;37mClip ArtESC[2CESC[0;34m║   │   │   [ESC[0;37mQESC[0;34m]uit to BBS  │"),
      notation("ESC[18;6fESC[0;34m║  6. ESC[0;37mFonts and More Fonts, Every SizeESC[2CESC[0;34m╚═══╛   │                  │"),
      notation("ESC[19;6fESC[0;34m") + row12,
      notation("ESC[20;6fESC[0;34m╚═══════════════════════════════════════════════╧══════════════════╛"),
      notation("ESC[14;48fESC[0;37m↑"),
      notation("ESC[17;48fESC[0;37m↓"),
      notation("ESC[21;6fESC[0;35mEnter CD number: ▒ Then press ENTER"),
      notation("ESC[22;1fESC[1;37m") + rule,
      notation("ESC[21;23fESC[1;37m"),
  };
  // Order matters in this list: the arrows at column 48 follow the frame rows, whose blanks would
  // wipe them. The last string puts the cursor back on the entry mark at column 23, which is 6
  // plus the 17 characters of prompt before it.
  want.insert(want.end(), more.begin(), more.end());
  EXPECT_EQ(sent.all, want);
  // Blank entries are blanked in the table too; the others are left alone.
  EXPECT_EQ(f.door->config.cdLines[3], blanks(32));
  EXPECT_EQ(f.door->config.cdLines[4], blanks(32));
  EXPECT_EQ(f.door->config.cdLines[2], "Utilities");
}

TEST(CdMenuScreensTest, PageSendsTitlesOnlyAndBlanksPastTheCatalogue) {
  DoorFixture f;
  catalogue(*f.door);
  Transmits sent(f);
  // The second argument is the number of entries to skip: 6 puts entry 7 in row 13 and entry 12 in
  // row 18.
  showCdPage(*f.door, 6, 2);

  std::vector<std::string> want;
  // All six slots are cleared before the titles go out, since a short title is sent without
  // padding and would leave the tail of a longer one behind it.
  for (int r = 13; r <= 18; ++r) want.push_back(notation("ESC[" + std::to_string(r) + ";12f") + blanks(32));
  const std::string titles[6] = {"Seventh", "Eighth", blanks(32), blanks(32), blanks(32), blanks(32)};
  for (int r = 13; r <= 18; ++r)
    want.push_back(notation("ESC[" + std::to_string(r) + ";12fESC[0;37m") + titles[r - 13]);
  want.push_back(notation("ESC[11;12fESC[1;34mPage 2 "));
  want.push_back(notation("ESC[21;23f"));
  EXPECT_EQ(sent.all, want);
  for (int i = 9; i <= 12; ++i) EXPECT_EQ(f.door->config.cdLines[static_cast<std::size_t>(i)], blanks(32)) << i;

  // The local half: the same slots and the page text in the frame's gap.
  EXPECT_EQ(f.row(13).substr(11, 32), "Seventh" + blanks(25));
  EXPECT_EQ(f.row(15).substr(11, 32), blanks(32));
  EXPECT_EQ(f.door->term.screen.rowText(11, 11, 8), " Page 2 ");
  EXPECT_EQ(f.door->term.screen.at(13, 12).attr, 7);
  EXPECT_EQ(f.door->term.screen.at(11, 12).attr & 15, 9);
}

TEST(CdMenuScreensTest, PageOfAFullLineSendsOnlyItsTitle) {
  DoorFixture f;
  catalogue(*f.door);
  Transmits sent(f);
  showCdPage(*f.door, 0, 1);
  // Index 6 is the first title, after the six blanking strings. The flag, level and path that
  // follow it in the catalogue line must not reach the caller.
  EXPECT_EQ(sent.all[6], notation("ESC[13;12fESC[0;37mGames Collection Volume One     "));
}

TEST(CdMenuScreensTest, PagesPastTheTableShowBlankSlots) {
  DoorFixture f;
  f.door->config.cdLines[2000] = "Last";
  f.door->config.cdCount = 2000;
  // Page 334 skips 333 * 6 = 1998 entries and asks for 1999 to 2004. Entry 2000 is the last index
  // in the table, so it lands in the second slot; the four slots after it have no entry and must
  // show blanks without the table growing.
  showCdPage(*f.door, 1998, 334);
  EXPECT_EQ(f.row(14).substr(11, 32), "Last" + blanks(28));
  EXPECT_EQ(f.row(15).substr(11, 32), blanks(32));
  EXPECT_EQ(f.door->config.cdLines.size(), 2001u);
}

TEST(CdMenuScreensTest, LocalCallSendsNothingForAPage) {
  DoorFixture f(false);
  catalogue(*f.door);
  showCdPage(*f.door, 6, 2);
  EXPECT_EQ(f.takeSent(), "");
  EXPECT_EQ(f.row(14).substr(11, 6), "Eighth");
}

TEST(CdMenuScreensTest, LocalMenuLaysOutEveryRow) {
  DoorFixture f;
  catalogue(*f.door);
  // The local picture is not a copy of the remote one: the heading has no exclamation mark, and
  // the key list starts one column further right, with the D at column 60 instead of 59.
  drawCdMenuLocal(*f.door, 1);

  auto pad = [](std::string s) {
    s.resize(80, ' ');
    return s;
  };
  const std::string rule = notation("─────────────────────────────────────────────────────────────────────────────");
  EXPECT_EQ(f.row(1), blanks(80));
  for (int r = 0; r < 5; ++r) EXPECT_EQ(f.row(r + 2), pad(blanks(7) + cdMenuBanner()[static_cast<std::size_t>(r)]));
  EXPECT_EQ(f.row(7), blanks(80));
  EXPECT_EQ(f.row(8), pad("    Kestamor"));
  EXPECT_EQ(f.row(9), pad(rule));
  EXPECT_EQ(f.row(10), pad(blanks(24) + "Please Select a CD to view"));
  EXPECT_EQ(f.row(11), pad(notation("     ╓───┤ Page 1 ├──────────────────────────────────┬──────────────────┐")));
  const std::string row12 = pad(notation("     ║") + blanks(47) + notation("│") + blanks(18) + notation("│"));
  EXPECT_EQ(f.row(12), row12);
  EXPECT_EQ(f.row(13), pad(notation("     ║  1. Games Collection Volume One       ╓───┐   │                  │")));
  EXPECT_EQ(f.row(14), pad(notation("     ║  2. Utilities                         ║ ↑ │   │    [D]ownload    │")));
  EXPECT_EQ(f.row(15), pad(notation("     ║  3.                                   ╚═══╛   │    [S]creen      │")));
  EXPECT_EQ(f.row(16), pad(notation("     ║  4.                                   ╓───┐   │    [H]elp        │")));
  EXPECT_EQ(f.row(17), pad(notation("     ║  5. Clip Art                          ║ ↓ │   │    [Q]uit to BBS │")));
  EXPECT_EQ(f.row(18), pad(notation("     ║  6. Fonts and More Fonts, Every Size  ╚═══╛   │                  │")));
  EXPECT_EQ(f.row(19), row12);
  EXPECT_EQ(f.row(20), pad(notation("     ╚═══════════════════════════════════════════════╧══════════════════╛")));
  EXPECT_EQ(f.row(21), pad(notation("     Enter CD number: ▒ Then press ENTER")));
  EXPECT_EQ(f.row(22), pad(rule));

  // Colours: frame blue, numbers and page light blue, titles, key letters and
  // arrows grey, all on black.
  const ScreenModel& s = f.door->term.screen;
  struct {
    int row, col, attr;
  } cells[] = {{2, 8, 9},   {8, 5, 7},   {9, 1, 15},  {10, 25, 5},  {11, 6, 1},  {11, 12, 9}, {13, 6, 1},
               {13, 9, 9},  {13, 12, 7}, {13, 46, 1}, {14, 48, 7},  {14, 59, 1}, {14, 60, 7}, {14, 61, 1},
               {17, 60, 7}, {20, 54, 1}, {21, 23, 5}, {22, 77, 15}};
  for (const auto& c : cells) EXPECT_EQ(s.at(c.row, c.col).attr, c.attr) << c.row << "," << c.col;
}

TEST(CdMenuScreensTest, MonochromePaletteDrawsGreyWhereColoursWere) {
  DoorFixture f;
  catalogue(*f.door);
  // The palette is indexed by colour: 1 and 9 both map to 7, while 15 stays 15. The cells hold the
  // mapped value, not the colour asked for.
  f.door->term.palette = {0, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 15};
  drawCdMenuLocal(*f.door, 1);
  const ScreenModel& s = f.door->term.screen;
  EXPECT_EQ(s.at(11, 6).attr, 7);
  EXPECT_EQ(s.at(13, 9).attr, 7);
  EXPECT_EQ(s.at(9, 1).attr, 15);
}

TEST(CdMenuScreensTest, TwoDigitPageOverwritesTheFrame) {
  DoorFixture f;
  showCdPageLocal(*f.door, 54, 10);
  // The text is nine characters for a gap of eight, so its last blank lands on column 19 and
  // replaces the frame's right bracket.
  EXPECT_EQ(f.door->term.screen.rowText(11, 11, 9), " Page 10 ");
}

}  // namespace
}  // namespace kestamor
