// Alt-D at the CD menu: the caller is told, the operator gets a shell, and
// the call goes on afterwards with what the caller typed meanwhile.
#include <gtest/gtest.h>

#include <string>

#include "core/operator_shell.h"
#include "scenario/menu_call.h"
#include "support/notation.h"

namespace kestamor {
namespace {

using test::blanks;
using test::MenuCall;
using test::notation;

constexpr std::int64_t kMinute = 60000;
// An extended key is two bytes, NUL then 0x20. The length is needed, since without it the string
// would end at the NUL and be empty.
const std::string kAltD("\0 ", 2);

std::string notice(const std::string& sysop) {
  return notation("ESC[23;1f") + blanks(78) + notation("ESC[23;12fESC[0;37m") + sysop +
         " has CONTROL of his system!  Please wait..";
}

// The first blanking of row 23 is the shell taking its notice away; the blanking of rows 21 and 23
// after it belongs to the menu's prompt being drawn anew.
std::string promptAgain() {
  return notation("ESC[23;1f") + blanks(78) + notation("ESC[21;1f") + blanks(78) + notation("ESC[23;1f") + blanks(78) +
         notation("ESC[21;6fESC[0;37mEnter CD number: ▒ Then press ENTER") + notation("ESC[21;23fESC[1;37m");
}

TEST(OperatorShellScenarioTest, CallerKeysTypedDuringTheShellActAfterIt) {
  MenuCall f(6);
  std::string screenDuringShell;
  std::string sentBeforeShell;
  int shells = 0;
  f.door->operatorShellRunner = [&](Door& door, std::string*) {
    ++shells;
    screenDuringShell = door.term.screen.rowText(1);
    // Taking the bytes here moves the mark, so the notice is compared alone and the last
    // comparison starts with what follows the shell.
    sentBeforeShell = f.sentSinceMark();
    f.line->incoming.push_back('Q');  // the caller gives up while waiting
    return true;
  };
  f.script.call([&] { f.mark(); }).local(kAltD);
  ASSERT_TRUE(f.run());
  EXPECT_EQ(shells, 1);
  EXPECT_EQ(sentBeforeShell, notice("Sam Sysop"));
  EXPECT_EQ(screenDuringShell.substr(0, 19), "Type EXIT to return");
  // After the shell: notice gone, the prompt again, the marker, then Q.
  EXPECT_EQ(f.sentSinceMark(), promptAgain() + notation("ESC[21;23f▒ESC[21;23fESC[1;37m") + test::endClear());
}

TEST(OperatorShellScenarioTest, MenuIsRedrawnLocallyOnPageOneAfterTheShell) {
  MenuCall f(12);
  f.door->operatorShellRunner = [](Door&, std::string*) { return true; };
  // The checks are a script step between Alt-D and Q, so they read the local screen while the menu
  // stands there again.
  f.script.remote("B").local(kAltD).call([&] {
    EXPECT_EQ(f.door->menu.page, 1);
    EXPECT_EQ(f.door->term.screen.rowText(11, 11, 8), " Page 1 ");
    EXPECT_EQ(f.door->term.screen.rowText(10, 25, 26), "Please Select a CD to view");
  }).remote("Q");
  EXPECT_TRUE(f.run());
}

TEST(OperatorShellScenarioTest, TimeInTheShellIsNotChargedToTheCaller) {
  MenuCall f(6);
  f.setTime(60, 60);
  f.door->config.idleLimit = 1;
  f.door->operatorShellRunner = [&](Door&, std::string*) {
    f.clock.advance(30 * kMinute);
    return true;
  };
  // The shell opens 10 seconds into the timer's minute, so 50 remain after it. With idleLimit 1
  // that one tick ends the call, as the script has no more keys; 60 less 1 leaves 59 minutes,
  // where charging the shell too would leave about 29.
  f.script.wait(10000).local(kAltD);
  ASSERT_TRUE(f.run());
  // The first tick comes 50 seconds after the shell, and counts one minute.
  EXPECT_EQ(f.door->call.exitReason, ExitReason::idle);
  EXPECT_EQ(f.door->call.elapsedMinutes, 1);
  EXPECT_EQ(f.door->call.minutesLeft, 59);
  EXPECT_EQ(f.clock.monotonicMs(), 10000 + 30 * kMinute + 50000 + ticksToMs(27));
}

TEST(OperatorShellScenarioTest, BoardEventThatPassedDuringTheShellEndsTheCall) {
  MenuCall f(6);
  f.clock.setLocalTime(2026, 12, 22, 23, 25, 0);
  f.door->call.eventTime = "23:30";
  f.door->operatorShellRunner = [&](Door&, std::string*) {
    f.clock.advance(10 * kMinute);
    return true;
  };
  // 23:25:00 plus 1 second and the shell's 10 minutes is 23:35:01, past the event at 23:30. The
  // script needs no Q, and the expected bytes hold no new prompt: the call ends before the menu
  // asks again.
  f.script.wait(1000).call([&] { f.mark(); }).local(kAltD);
  ASSERT_TRUE(f.run());
  EXPECT_EQ(f.door->call.exitReason, ExitReason::boardEvent);
  EXPECT_EQ(f.sentSinceMark(), notice("Sam Sysop") + notation("ESC[23;1f") + blanks(78) + test::endClear() +
                                   "\x1b[1;1f\x1b[1;37mSorry... an EVENT is about to happen!");
}

TEST(OperatorShellScenarioTest, LocalCallSendsNothingAndEmptySysopNameKeepsTheColumn) {
  MenuCall local(6, false);
  local.door->operatorShellRunner = [](Door&, std::string*) { return true; };
  local.script.local(kAltD).local("q");
  ASSERT_TRUE(local.run());
  EXPECT_EQ(local.line->sent, "");

  MenuCall remote(6);
  remote.door->call.sysopName = "";
  remote.recordTransmits();
  operatorShell(*remote.door, "", false);  // no runner: the fake console is no terminal
  // Keeps index 1 and back() valid. The notice's text is a transmit of its own, after the one that
  // blanks the row.
  ASSERT_GE(remote.transmits.size(), 2u);
  EXPECT_EQ(remote.transmits[1], notation("ESC[23;12fESC[0;37m has CONTROL of his system!  Please wait.."));
  EXPECT_EQ(remote.transmits.back(), notation("ESC[23;1f") + blanks(78));
}

TEST(OperatorShellScenarioTest, OnlyAltDStartsTheShell) {
  // Other extended keys at the menu are kept only as paging requests.
  MenuCall f(6);
  int shells = 0;
  f.door->operatorShellRunner = [&](Door&, std::string*) { return ++shells > 0; };
  // The first key is kAltD byte for byte; the second differs only in its last byte and must leave
  // the count at 1.
  f.script.local(std::string("\0\x20", 2)).local(std::string("\0\x21", 2)).remote("Q");
  ASSERT_TRUE(f.run());
  EXPECT_EQ(shells, 1);
}

}  // namespace
}  // namespace kestamor
