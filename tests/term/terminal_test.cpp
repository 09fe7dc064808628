/*
 * Exercises the terminal through a door fixture, which supplies the line, a clock the test moves
 * by hand and scripted keys. Output is checked on two sides: the local screen model with its
 * attributes, and the exact bytes sent to the caller. Input tests read keys from both sides and
 * follow how a lone ESC is held back until its wait is over. As takeSent() is compared with
 * everything sent since the fixture began or was last emptied, setup output has to be drained
 * first.
 */
#include "term/terminal.h"

#include <gtest/gtest.h>

#include "support/door_fixture.h"

namespace kestamor {
namespace {

using test::DoorFixture;

TEST(TerminalTest, SendGoesOutWholeOnlyOnARemoteCall) {
  DoorFixture remote;
  remote.door->term.send("\x1b[1;1fHello");
  EXPECT_EQ(remote.takeSent(), "\x1b[1;1fHello");

  DoorFixture local(false);
  local.door->term.send("\x1b[1;1fHello");
  EXPECT_EQ(local.takeSent(), "");
}

TEST(TerminalTest, LocalWriteNeverScrollsFromTheLastRows) {
  DoorFixture f;
  Terminal& t = f.door->term;
  t.localColour(14, 1);
  t.localAt(25, 75);
  t.localWrite("ABCDEFGHIJ", true);
  // Columns 75 to 80 hold six of the ten characters; the other four are dropped instead of
  // wrapping, which would scroll the screen.
  EXPECT_EQ(f.row(25).substr(74), "ABCDEF");
  EXPECT_EQ(t.screen.cursorRow, 25);
  // Attributes hold the background in the high four bits: 1 * 16 + 14 = 0x1E.
  EXPECT_EQ(t.screen.at(25, 80).attr, 0x1E);
  t.localAt(24, 1);
  t.localWrite("x", true);
  EXPECT_EQ(t.screen.cursorRow, 24);  // row 24 never ends a line
}

TEST(TerminalTest, FieldAppendStopsAtTheMaximum) {
  DoorFixture f;
  Terminal& t = f.door->term;
  t.fieldAppend('3', 1, 21, 23);
  t.fieldAppend('4', 1, 21, 23);
  EXPECT_EQ(t.entryField, "3");
  // The refused second key leaves no trace in the field and none on the line, so the caller sees
  // just what was stored.
  EXPECT_EQ(f.takeSent(), "\x1b[21;23f\x1b[1;37m3");
}

TEST(TerminalTest, RowTextBlanksTheRowThenWritesOnBothSides) {
  const std::string b78(78, ' ');
  const std::string long90(90, 'L');
  struct Case {
    const char* name;
    RowText row;
    std::string local23;   // row 23 afterwards, 80 columns
    std::string remote;
    std::uint8_t textAttr;  // the background stays blue
  };
  // Fields left out take the defaults: column 1 and 78 blanks. In the first case 11 blanks, 7
  // characters of text and 60 blanks make up those 78, and the last two "#" survive. The caller
  // gets bright white unless remoteColour is set, even where the local text is yellow.
  const Case cases[] = {
      {"prompt at column 12",
       {.row = 23, .col = 12, .colour = 15, .text = "Enter: "},
       std::string(11, ' ') + "Enter: " + std::string(60, ' ') + "##",
       "\x1b[23;1f" + b78 + "\x1b[23;12f\x1b[1;37mEnter: ", 0x1F},
      {"no blanks: the rest of the row stays",
       {.row = 23, .clear = 0, .colour = 15, .remoteColour = 2, .text = "ab"},
       "ab" + std::string(78, '#'), "\x1b[23;1f\x1b[0;32mab", 0x1F},
      {"a narrower clear leaves the end of the row",
       {.row = 23, .clear = 65, .colour = 15, .text = "x"},
       "x" + std::string(64, ' ') + std::string(15, '#'), "\x1b[23;1f" + std::string(65, ' ') + "\x1b[23;1f\x1b[1;37mx", 0x1F},
      {"a long text stops at column 80 locally, goes whole to the caller",
       {.row = 23, .clear = 0, .col = 71, .colour = 14, .text = long90},
       std::string(70, '#') + std::string(10, 'L'), "\x1b[23;71f\x1b[1;37m" + long90, 0x1E},
      {"the current colour kept",
       {.row = 23, .clear = 0, .text = "k"}, "k" + std::string(79, '#'), "\x1b[23;1f\x1b[1;37mk", 0x1E},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorFixture f;
    Terminal& t = f.door->term;
    t.localColour(14, 1);
    // Both rows are filled with "#" so that blanked, overwritten and untouched columns can be told
    // apart, and a spill into row 24 shows.
    for (int r = 23; r <= 24; ++r) {
      t.localAt(r, 1);
      t.localWrite(std::string(80, '#'));
    }
    f.takeSent();
    t.rowText(c.row);
    EXPECT_EQ(f.row(23), c.local23);
    EXPECT_EQ(f.row(24), std::string(80, '#'));  // the status bar row is never reached
    EXPECT_EQ(t.screen.at(23, c.row.col).attr, c.textAttr);
    EXPECT_EQ(f.takeSent(), c.remote);
  }
}

TEST(TerminalTest, ScriptedKeysArriveInOrderAndResetIdle) {
  DoorFixture f;
  f.script.remote("ab").local("x");
  f.door->call.idleMinutes = 4;
  std::string got;
  while (got.size() < 3) {
    // The local side is asked first in each pass, so "abx" comes out only if the scripted "x" is
    // held back until "a" and "b" have been read. When neither side has a key, idle() lets the
    // door move on.
    std::string k = f.door->term.localKey();
    if (k.empty()) k = f.door->term.remoteKey();
    if (k.empty()) f.door->idle();
    got += k;
  }
  EXPECT_EQ(got, "abx");
  EXPECT_EQ(f.door->call.idleMinutes, 0);
}

// The caller's bytes become keys one at a time: a cursor key's sequence is
// one key, and nothing past the key is taken from the line.
TEST(TerminalTest, CallersKeysAreTakenOneKeyAtATime) {
  DoorFixture f;
  Terminal& t = f.door->term;
  for (unsigned char b : std::string("\x1b[Ax\x7f")) f.line->incoming.push_back(b);
  f.door->call.idleMinutes = 5;
  // The length is given because the key begins with a NUL, which would otherwise end the string at
  // once. Three of the five bytes are used up here, leaving "x" and DEL, and DEL arrives as a
  // backspace.
  EXPECT_EQ(t.remoteKey(), std::string("\0H", 2));
  EXPECT_EQ(f.door->call.idleMinutes, 0);
  EXPECT_EQ(f.line->incoming.size(), 2u);
  EXPECT_EQ(t.remoteKey(), "x");
  EXPECT_EQ(t.remoteKey(), "\b");
  EXPECT_EQ(t.remoteKey(), "");
}

TEST(TerminalTest, ACallersLoneEscIsAKeyOnceItsShortWaitHasPassed) {
  DoorFixture f;
  Terminal& t = f.door->term;
  EXPECT_EQ(t.remoteKeyDeadlineMs(), kNoDeadline);
  f.line->incoming.push_back(27);
  const std::int64_t start = f.clock.monotonicMs();
  // A lone ESC may be the start of a cursor key's sequence, so it is withheld and a deadline is
  // set. One millisecond short of the delay there is still no key; at the full delay ESC is
  // delivered and the deadline is cleared.
  EXPECT_EQ(t.remoteKey(), "");
  EXPECT_EQ(t.remoteKeyDeadlineMs(), start + KeyDecoder::kLineEscapeDelayMs);
  f.clock.advance(KeyDecoder::kLineEscapeDelayMs - 1);
  EXPECT_EQ(t.remoteKey(), "");
  f.clock.advance(1);
  EXPECT_EQ(t.remoteKey(), "\x1b");
  EXPECT_EQ(t.remoteKeyDeadlineMs(), kNoDeadline);
  // The door's wait ends at that moment by itself: no byte has to come.
  f.line->incoming.push_back(27);
  EXPECT_EQ(t.remoteKey(), "");
  f.door->idle();
  // The second ESC came one delay after start, so idle() has to move the clock exactly one more
  // delay, neither stopping early nor sleeping past it.
  EXPECT_EQ(f.clock.monotonicMs(), start + 2 * KeyDecoder::kLineEscapeDelayMs);
  EXPECT_EQ(t.remoteKey(), "\x1b");
}

}  // namespace
}  // namespace kestamor
