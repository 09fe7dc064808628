/*
 * Checks a message box that is drawn over a screen and puts back what it covered. One call,
 * show(), drives everything: on a closed box it opens the frame with one or two lines split at
 * "|", on an open box it replaces the status line, and an empty text closes the box. The tests
 * compare cells and whole screens, so a stray write or an incomplete restore shows.
 */
#include "term/status_box.h"

#include <gtest/gtest.h>

namespace kestamor {
namespace {

// A screen where every cell differs from its neighbours, colours included.
ScreenModel busyScreen() {
  // Characters run from 33 to 122, so no cell is a blank and every blank the box draws is a
  // visible change.
  ScreenModel s;
  for (int r = 1; r <= ScreenModel::kRows; ++r)
    for (int c = 1; c <= ScreenModel::kCols; ++c)
      s.at(r, c) = Cell{static_cast<std::uint8_t>(33 + (r * 80 + c) % 90), static_cast<std::uint8_t>((r * 7 + c) & 0xFF)};
  return s;
}

TEST(StatusBoxTest, CentredField) {
  struct Case {
    std::size_t length;
    int lead;  // blanks before the text
  } cases[] = {{0, 17}, {1, 17}, {20, 7}, {21, 7}, {33, 1}, {34, 0}, {35, 0}, {50, 0}};
  // The field is 35 wide and the lead is half the free space, rounded down: 20 and 21 characters
  // leave 15 and 14, both giving 7. Longer text is cut at the right, so 50 characters keep their
  // first 35.
  for (const Case& c : cases) {
    std::string text(c.length, 'x');
    std::string field = centredField(text);
    ASSERT_EQ(field.size(), 35u) << c.length;
    std::string want = std::string(static_cast<std::size_t>(c.lead), ' ') + text;
    want.resize(35, ' ');
    EXPECT_EQ(field, want) << c.length;
  }
}

TEST(StatusBoxTest, OpenDrawsTheFrameAndTheTwoLines) {
  ScreenModel screen = busyScreen();
  StatusBox box(screen);
  box.show("Sending FOO.ZIP by|XModem CRC 3 Blocks");
  ASSERT_TRUE(box.isOpen());
  EXPECT_EQ(screen.rowText(10, 20, 40), "\xC9" + std::string(38, '\xCD') + "\xBB");
  EXPECT_EQ(screen.rowText(15, 20, 40), "\xC8" + std::string(38, '\xCD') + "\xBC");
  // The 40 columns are a border, one blank, the 35-column field, two blanks and a border, which
  // puts the field at columns 22 to 56.
  EXPECT_EQ(screen.rowText(11, 20, 40), "\xBA " + centredField("Sending FOO.ZIP by") + "  \xBA");
  EXPECT_EQ(screen.rowText(12, 20, 40), "\xBA " + centredField("XModem CRC 3 Blocks") + "  \xBA");
  for (int r : {13, 14}) EXPECT_EQ(screen.rowText(r, 20, 40), "\xBA" + std::string(38, ' ') + "\xBA") << r;
  for (int r = 10; r <= 15; ++r)
    for (int c = 20; c <= 59; ++c) EXPECT_EQ(screen.at(r, c).attr, 112) << r << "," << c;
  // Nothing outside the box changed.
  ScreenModel fresh = busyScreen();
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c)
      if (r < 10 || r > 15 || c < 20 || c > 59) {
        EXPECT_EQ(screen.at(r, c), fresh.at(r, c)) << r << "," << c;
      }
}

TEST(StatusBoxTest, TwentyAndTwentyOneCharactersBothStartAtColumn29) {
  for (std::string text : {std::string(20, 'A'), std::string(21, 'B')}) {
    ScreenModel screen;
    StatusBox box(screen);
    box.show(text);
    EXPECT_EQ(screen.at(11, 28).ch, ' ');
    EXPECT_EQ(screen.at(11, 29).ch, static_cast<std::uint8_t>(text[0]));
    EXPECT_EQ(screen.rowText(11, 29, static_cast<int>(text.size())), text);
    EXPECT_EQ(screen.rowText(12, 22, 35), std::string(35, ' '));  // no "|": one line
  }
}

TEST(StatusBoxTest, StatusLineReplacesTheWholeFieldAndEmptyCloses) {
  ScreenModel screen = busyScreen();
  const ScreenModel before = screen;
  StatusBox box(screen);
  box.show("Sending A by|YModem  1 Blocks");
  box.show("Checksum Error Block  12");
  // This text is shorter than the one before: its 13 characters start 11 into the field, where the
  // previous 24 started at 5. Leftovers would show on both sides if the field were not blanked.
  box.show("Sent Block  9");
  EXPECT_EQ(screen.rowText(14, 22, 35), centredField("Sent Block  9"));
  EXPECT_EQ(screen.rowText(11, 22, 35), centredField("Sending A by"));  // the first lines stay
  box.show("");
  EXPECT_FALSE(box.isOpen());
  EXPECT_TRUE(screen == before);
}

TEST(StatusBoxTest, EmptyTextOnAClosedBoxOpensItWithAnEmptyFirstLine) {
  ScreenModel screen;
  StatusBox box(screen);
  box.show("");
  EXPECT_TRUE(box.isOpen());
  EXPECT_EQ(screen.rowText(11, 21, 38), std::string(38, ' '));
  EXPECT_EQ(screen.at(10, 20).ch, 0xC9);
}

TEST(StatusBoxTest, ReopeningSavesTheScreenAsItIsThen) {
  ScreenModel screen = busyScreen();
  StatusBox box(screen);
  box.show("one");
  box.show("");
  // The screen changes while the box is closed, so restoring cells saved at the first opening
  // would lose this text and fail the comparison.
  writeVideo(screen, "CHANGED", 12, 30, 0x1E);
  const ScreenModel changed = screen;
  box.show("two|lines");
  box.show("");
  EXPECT_TRUE(screen == changed);
}

}  // namespace
}  // namespace kestamor
