#include "core/minute_tick.h"

#include <gtest/gtest.h>

#include "core/door.h"
#include "support/door_fixture.h"

namespace kestamor {
namespace {

// A tick that does not end the call redraws the status bar between two steps
// of the running screen: that screen's cursor and colour are back afterwards,
// so its next write neither lands on the bar nor takes the bar's colours.
TEST(MinuteTickTest, TheStatusBarLeavesTheScreensCursorAndColour) {
  test::DoorFixture f;
  Door& d = *f.door;
  d.call.timeLimit = 60;
  d.call.minutesLeft = 60;
  d.config.idleLimit = 10;
  d.call.userName = "A CALLER";
  d.term.localColour(14 + 16, 2);  // blinking yellow on green
  d.term.localAt(23, 31);
  minuteTick(d);
  EXPECT_NE(f.row(25).find("59 Minutes Remaining"), std::string::npos);
  EXPECT_EQ(d.term.screen.cursorRow, 23);
  EXPECT_EQ(d.term.screen.cursorCol, 31);
  EXPECT_EQ(d.term.currentAttr(), 0x80 | 2 << 4 | 14);
  d.term.localWrite("x");
  EXPECT_EQ(d.term.screen.at(23, 31).attr, 0x80 | 2 << 4 | 14);
}

}  // namespace
}  // namespace kestamor
