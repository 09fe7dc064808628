#include "core/status_bar.h"

#include <gtest/gtest.h>

#include <string>

#include "core/door.h"
#include "support/door_fixture.h"

namespace kestamor {
namespace {

using test::DoorFixture;

void caller(Door& door) {
  door.call.userName = "JOHN CALLER";
  door.call.lineSpeed = "38400";
  door.call.securityLevel = "20";
  door.call.minutesLeftText = "45";
  door.call.bytesAvailable = "5000000";
  door.call.filesAvailable = 25;
}

std::string padded(const std::string& text) { return text + std::string(80 - text.size(), ' '); }

TEST(StatusBarTest, RowsTwentyFourAndTwentyFive) {
  DoorFixture f;
  caller(*f.door);
  f.door->term.localColour(14, 1);
  f.door->term.localAt(24, 1);
  f.door->term.localWrite(std::string(80, 'x'));
  drawStatusBar(*f.door);
  EXPECT_EQ(f.row(24), padded(" JOHN CALLER    Baud 38400    Sec. Level 20       [Q]uit    Alt-[D]os"));
  EXPECT_EQ(f.row(25), padded(" 45 Minutes Remaining      Bytes Avail: 5000000      Files Avail:  25"));
  for (int r : {24, 25})
    for (int c = 1; c <= 80; ++c) ASSERT_EQ(f.door->term.screen.at(r, c).attr, 0x70) << r << "," << c;
  EXPECT_EQ(f.door->term.currentAttr(), 0x01);  // palette 1 on palette 0 afterwards
  EXPECT_EQ(f.takeSent(), "");                  // never sent, even to a remote caller
  EXPECT_EQ(f.row(23), std::string(80, ' '));
}

TEST(StatusBarTest, SameBarOnAMonochromeDisplay) {
  DoorFixture f;
  caller(*f.door);
  f.door->call.filesAvailable = 9999;
  f.door->call.bytesAvailable = "99999000";
  f.door->term.palette.fill(7);
  f.door->term.palette[0] = 0;
  f.door->term.palette[15] = 15;
  drawStatusBar(*f.door);
  EXPECT_EQ(f.row(25), padded(" 45 Minutes Remaining      Bytes Avail: 99999000      Files Avail:  9999"));
  EXPECT_EQ(f.door->term.screen.at(24, 2).attr, 0x70);  // black on white is not from the palette
  EXPECT_EQ(f.door->term.currentAttr(), 0x07);          // palette 1 is white there
}

TEST(StatusBarTest, NegativeFilesAndLongNames) {
  DoorFixture f;
  caller(*f.door);
  f.door->call.filesAvailable = -3;
  f.door->call.userName = std::string(60, 'N');
  drawStatusBar(*f.door);
  EXPECT_EQ(f.row(25), padded(" 45 Minutes Remaining      Bytes Avail: 5000000      Files Avail: -3"));
  // Written as it stands: the name pushes the rest of row 24 along, and off
  // the screen rather than into row 25.
  EXPECT_EQ(f.row(24), " " + std::string(60, 'N') + "    Baud 38400    S");
  EXPECT_EQ(f.row(25)[0], ' ');
}

// A board may hand over a file allowance past 32 bits; the bar shows it
// whole rather than a wrapped, negative number.
TEST(StatusBarTest, FileAllowancePastThirtyTwoBits) {
  DoorFixture f;
  caller(*f.door);
  f.door->call.filesAvailable = 5000000000LL;
  drawStatusBar(*f.door);
  EXPECT_EQ(f.row(25), padded(" 45 Minutes Remaining      Bytes Avail: 5000000      Files Avail:  5000000000"));
}

}  // namespace
}  // namespace kestamor
