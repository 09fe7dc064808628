// The monitor's frames: what the door sends turns the monitor's copy of the
// screen into the door's, and nothing malformed changes it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/monitor/monitor_protocol.h"

namespace kestamor {
namespace {

using namespace monitor;

// Row and col count from 1, so 25, 80 is the last cell.
ScreenModel withText(const std::string& text, int row, int col, std::uint8_t attr = 0x1E) {
  ScreenModel s;
  writeVideo(s, text, row, col, attr);
  return s;
}

// Insists on exactly one whole frame in bytes. The checks are EXPECT because ASSERT cannot stand
// in a function that returns a value; on failure the caller gets an empty Frame.
Frame only(const std::string& bytes) {
  FrameReader reader;
  reader.feed(bytes);
  auto f = reader.next();
  EXPECT_TRUE(f.has_value());
  EXPECT_FALSE(reader.next().has_value());
  return f.value_or(Frame{});
}

TEST(MonitorProtocolTest, ChangesTurnTheMonitorsCopyIntoTheDoorsScreen) {
  struct Case {
    const char* name;
    ScreenModel from;
    ScreenModel to;
    char expectedType;
  };
  ScreenModel cursorMoved;
  cursorMoved.cursorRow = 20;
  cursorMoved.cursorCol = 7;
  ScreenModel everyCell;
  // Every cell differs, so a list of changes would carry all 2000 cells and a run header on top.
  for (auto& c : everyCell.cells) c = Cell{0xB1, 0x4F};
  ScreenModel corners = withText("A", 1, 1);
  writeVideo(corners, "Z", 25, 80, 0x07);
  // The second case also has to blank the old prompt, since corners does not contain it; sending
  // only the newly written cells would leave it standing.
  const std::vector<Case> cases = {
      {"one cell", {}, withText("X", 12, 40), kChanges},
      {"a row and a far cell", withText("Enter CD number", 21, 6), corners, kChanges},
      {"cursor only", {}, cursorMoved, kChanges},
      {"every cell: the whole screen is shorter", {}, everyCell, kScreen},
      {"the last cell", {}, withText("\xDB", 25, 80), kChanges},
  };
  for (const Case& c : cases) {
    Frame f = only(changesFrame(c.from, c.to));
    EXPECT_EQ(f.type, c.expectedType) << c.name;
    // A changes frame holds differences only, so it has to be applied to the screen it was made
    // from.
    ScreenModel copy = c.from;
    ASSERT_TRUE(applyScreen(copy, f.type, f.payload)) << c.name;
    EXPECT_EQ(copy, c.to) << c.name;
  }
  EXPECT_EQ(changesFrame(corners, corners), "") << "nothing changed, nothing sent";
}

TEST(MonitorProtocolTest, TheWholeScreenArrivesWhole) {
  ScreenModel door = withText("Kestamor \xB1\xDB", 5, 10);
  door.cursorRow = 21;
  door.cursorCol = 24;
  Frame f = only(screenFrame(door));
  ScreenModel copy = withText("old", 1, 1);
  ASSERT_TRUE(applyScreen(copy, f.type, f.payload));
  EXPECT_EQ(copy, door);
}

TEST(MonitorProtocolTest, MalformedScreenFramesChangeNothing) {
  const std::string run = std::string("\x05\x01", 2);  // cursor 5,1
  // A run header is four bytes, first cell and count, low byte first. CF 07 is 1999, the last of
  // 2000 cells, so a count of 2 runs one past the end; 03 00 promises three cells and aA is one.
  // The lengths are given because a NUL would end the literal.
  const std::vector<std::pair<const char*, std::pair<char, std::string>>> cases = {
      {"empty", {kChanges, ""}},
      {"run header cut short", {kChanges, run + std::string("\x01\x00\x01", 3)}},
      {"run past the last cell", {kChanges, run + std::string("\xCF\x07\x02\x00", 4) + "aAbB"}},
      {"zero-length run", {kChanges, run + std::string("\x00\x00\x00\x00", 4)}},
      {"cells missing", {kChanges, run + std::string("\x00\x00\x03\x00", 4) + "aA"}},
      {"whole screen too short", {kScreen, run + "aA"}},
      {"not a screen frame", {kKey, run}},
  };
  for (const auto& [name, c] : cases) {
    ScreenModel copy = withText("kept", 3, 3);
    // The overlong run begins on a valid cell, so this comparison also catches a frame that is
    // applied in part before it is refused.
    ScreenModel before = copy;
    EXPECT_FALSE(applyScreen(copy, c.first, c.second)) << name;
    EXPECT_EQ(copy, before) << name;
  }
}

TEST(MonitorProtocolTest, FramesAreCutOutOfAStreamAsItArrives) {
  std::string stream = frame(kInfo, "SAMPLE CALLER\t3\t45") + frame(kKey, std::string("\0\x20", 2)) + frame(kTyping, "\1");
  FrameReader reader;
  std::vector<Frame> got;
  for (char c : stream) {  // one byte at a time, as a slow socket may give them
    reader.feed(std::string_view(&c, 1));
    while (auto f = reader.next()) got.push_back(*f);
  }
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].type, kInfo);
  EXPECT_EQ(got[0].payload, "SAMPLE CALLER\t3\t45");
  EXPECT_EQ(got[1].payload, std::string("\0\x20", 2));
  EXPECT_EQ(got[2].type, kTyping);
  EXPECT_EQ(reader.pending(), 0u);
}

TEST(MonitorProtocolTest, OnlyTheDoorsKeyFormsAreKeys) {
  // A key is one byte other than NUL, or NUL and exactly one more byte. A lone NUL is therefore
  // half a key, and an escape sequence is refused though Escape alone is a key.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"q", true}, {"\r", true}, {"\x1B", true}, {std::string("\0\x48", 2), true}, {std::string("\0\x20", 2), true},
      {"", false}, {std::string(1, '\0'), false}, {"ab", false}, {"\x1B[A", false}, {std::string("\0\x20x", 3), false},
  };
  for (const auto& [key, valid] : cases) EXPECT_EQ(validKey(key), valid) << testing::PrintToString(key);
}

}  // namespace
}  // namespace kestamor
