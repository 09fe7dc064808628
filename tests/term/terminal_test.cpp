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
  EXPECT_EQ(f.row(25).substr(74), "ABCDEF");
  EXPECT_EQ(t.screen.cursorRow, 25);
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
  EXPECT_EQ(f.takeSent(), "\x1b[21;23f\x1b[1;37m3");
}

TEST(TerminalTest, ScriptedKeysArriveInOrderAndResetIdle) {
  DoorFixture f;
  f.script.remote("ab").local("x");
  f.door->call.idleMinutes = 4;
  std::string got;
  while (got.size() < 3) {
    std::string k = f.door->term.localKey();
    if (k.empty()) k = f.door->term.remoteKey();
    if (k.empty()) f.door->idle();
    got += k;
  }
  EXPECT_EQ(got, "abx");
  EXPECT_EQ(f.door->call.idleMinutes, 0);
}

}  // namespace
}  // namespace kestamor
