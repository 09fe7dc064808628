// Every way a call ends, driven like a caller: the time limit, the board
// event, idle time, the automatic log-off countdown, carrier loss and a burst
// of run-time failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/os/clock.h"
#include "scenario/menu_call.h"

namespace kestamor {
namespace {

using test::blanks;
using test::MenuCall;

constexpr std::int64_t kMinute = 60000;
// The modem's guard time after "+++" and the trap's pause.
const std::int64_t kGuard = ticksToMs(27);
const std::int64_t kTrapPause = ticksToMs(36);

std::size_t count(const std::string& hay, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

// What the caller gets when the door hangs up.
std::string hangUpBytes(const std::string& extra) { return "+++ATH\r" + extra + "\r\n"; }

struct LimitCase {
  const char* name;
  int limit;
  int left;
  int endsAtMinute;
};

class TimeLimitTest : public ::testing::TestWithParam<LimitCase> {};

TEST_P(TimeLimitTest, EndsAtTheTickThatLeavesFiveMinutesOrReachesTheLimit) {
  const LimitCase& c = GetParam();
  MenuCall f(6);
  f.setTime(c.limit, c.left);
  f.script.call([&] { f.mark(); });
  ASSERT_TRUE(f.run());
  EXPECT_EQ(f.clock.monotonicMs(), c.endsAtMinute * kMinute);
  EXPECT_EQ(f.door->call.elapsedMinutes, c.endsAtMinute);
  // An orderly end: the caller's screen cleared, the line closed, no hang-up.
  EXPECT_EQ(f.sentSinceMark(), test::endClear());
  EXPECT_TRUE(f.line->closed);
  // The board learns the minutes the caller spent in the door, the minute
  // that ended the call among them.
  EXPECT_EQ(f.doorSysLine(19), std::to_string(c.endsAtMinute));
  EXPECT_NE(f.dir.read("DOOR.SYS"), MenuCall::originalDoorSys());
}

INSTANTIATE_TEST_SUITE_P(Limits, TimeLimitTest,
                         ::testing::Values(LimitCase{"Sixty", 60, 60, 55}, LimitCase{"One", 1, 1, 1},
                                           LimitCase{"Zero", 0, 0, 1}, LimitCase{"Negative", -5, -5, 1},
                                           LimitCase{"BoardLeftLessThanLimit", 60, 20, 15},
                                           LimitCase{"LimitBeforeFiveLeft", 3, 100, 3}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(EndingScenarioTest, StatusBarMinutesCountDownEachTick) {
  MenuCall f(6);
  f.setTime(60, 60);
  f.script.wait(3 * kMinute + 10).call([&] {
    EXPECT_EQ(f.door->call.minutesLeftText, "57");
    EXPECT_EQ(f.door->call.minutesLeft, 57);
  }).remote("Q");
  EXPECT_TRUE(f.run());
}

TEST(EndingScenarioTest, BoardEventEndsAtTheFirstTickOfItsMinute) {
  MenuCall f(6);
  f.clock.setLocalTime(2026, 12, 22, 23, 25, 30);
  f.door->call.eventTime = "23:30";
  f.script.call([&] { f.mark(); });
  ASSERT_TRUE(f.run());
  // Ticks at 23:26:30 .. 23:30:30; the fifth sees 23:30; then three seconds.
  EXPECT_EQ(f.clock.monotonicMs(), 5 * kMinute + 3000);
  EXPECT_EQ(f.door->call.exitReason, ExitReason::boardEvent);
  EXPECT_EQ(f.sentSinceMark(), test::endClear() + "\x1b[1;1f\x1b[1;37mSorry... an EVENT is about to happen!");
  EXPECT_TRUE(f.line->closed);
  EXPECT_EQ(f.doorSysLine(19), "5");  // five ticks, the one that ended the call too
}

TEST(EndingScenarioTest, EventTimeOnlyCountsItsFirstFiveCharacters) {
  MenuCall f(6);
  f.clock.setLocalTime(2026, 12, 22, 8, 59, 0);
  f.door->call.eventTime = "09:00:45 tomorrow";
  ASSERT_TRUE(f.run());
  EXPECT_EQ(f.clock.monotonicMs(), kMinute + 3000);
  EXPECT_EQ(f.door->call.exitReason, ExitReason::boardEvent);
}

struct IdleCase {
  const char* name;
  int limit;
  std::vector<std::int64_t> keysAtMs;  // a remote key at each of these moments
  int endsAtMinute;
};

class IdleTest : public ::testing::TestWithParam<IdleCase> {};

TEST_P(IdleTest, HangsUpForInactivity) {
  const IdleCase& c = GetParam();
  MenuCall f(6);
  f.door->config.idleLimit = static_cast<std::int16_t>(c.limit);
  std::int64_t at = 0;
  f.script.call([&] { f.mark(); });
  for (std::int64_t k : c.keysAtMs) {
    f.script.wait(k - at).remote("7");  // ignored by the menu, but a key
    at = k;
  }
  ASSERT_TRUE(f.run());
  EXPECT_EQ(f.clock.monotonicMs(), c.endsAtMinute * kMinute + kGuard);  // + the 27-tick guard time
  EXPECT_EQ(f.door->call.exitReason, ExitReason::idle);
  EXPECT_EQ(f.sentSinceMark(),
            test::endClear() + "\x1b[1;1f\x1b[1;37mSorry... you took to long!  System has hung up for inactivity\r\n" +
                hangUpBytes("ATZ"));
  EXPECT_TRUE(f.line->closed);
  // The drop files are written back before the hang-up, once; the idle
  // minute that ended the call counts as spent.
  EXPECT_EQ(f.doorSysLine(19), std::to_string(c.endsAtMinute));
  EXPECT_EQ(f.doorSysLine(18), "D18");
}

INSTANTIATE_TEST_SUITE_P(Limits, IdleTest,
                         ::testing::Values(IdleCase{"TenQuietMinutes", 10, {}, 10},
                                           IdleCase{"AKeyStartsTheCountAgain", 10, {9 * kMinute + 30000}, 19},
                                           IdleCase{"ZeroEndsAtTheFirstTick", 0, {}, 1}),
                         [](const auto& param) { return std::string(param.param.name); });

// --- the automatic log-off countdown ---

std::string countdownText(int n) {
  return "\x1b[20;17f\x1b[0;45m\x1b[20;17f\x1b[1;37m[D]on't Log Off | Auto Log Off in: " + std::to_string(n) +
         " Seconds.\x1b[20;17f\x1b[0;40m";
}

struct CountdownCase {
  const char* name;
  bool fromLocal;
  std::string key;
  bool cancels;
};

class CountdownTest : public ::testing::TestWithParam<CountdownCase> {};

TEST_P(CountdownTest, OnlyTheCallersDCancels) {
  const CountdownCase& c = GetParam();
  MenuCall f(6);
  f.door->call.autoLogoff = 1;
  f.script.wait(2500);
  if (c.fromLocal)
    f.script.local(c.key);
  else
    f.script.remote(c.key);
  std::string atMenu;
  f.script.call([&] { atMenu = f.sentSinceMark(); }).remote("Q");
  ASSERT_TRUE(f.run());
  if (c.cancels) {
    // Three texts, then the CD menu in full, and the call goes on until Q.
    std::string texts = countdownText(10) + countdownText(9) + countdownText(8);
    EXPECT_EQ(atMenu.substr(0, texts.size()), texts);
    EXPECT_NE(atMenu.find("Please Select a CD to view!"), std::string::npos);
    EXPECT_EQ(f.door->call.autoLogoff, 0);
    EXPECT_EQ(f.sentSinceMark(), test::endClear());
  } else {
    // Ten texts, one a second, then the hang-up, with the drop files written
    // back first.
    std::string want;
    for (int n = 10; n >= 1; --n) want += countdownText(n);
    want += hangUpBytes("ATZ");
    EXPECT_EQ(atMenu + f.sentSinceMark(), want);
    EXPECT_EQ(f.clock.monotonicMs(), 10000 + kGuard);
    EXPECT_TRUE(f.line->closed);
    EXPECT_EQ(f.dir.read("DOOR.SYS"), MenuCall::doorSysWith({{19, "0"}}));
  }
}

INSTANTIATE_TEST_SUITE_P(Keys, CountdownTest,
                         ::testing::Values(CountdownCase{"CallerLowerD", false, "d", true},
                                           CountdownCase{"CallerUpperD", false, "D", true},
                                           CountdownCase{"CallerXIsSwallowed", false, "x", false},
                                           CountdownCase{"CallerLeftArrowIsNoD", false, "\x1b[D", false},
                                           CountdownCase{"LocalDIsNotRead", true, "D", false}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(EndingScenarioTest, CountdownShowsLocallyAtRowTwenty) {
  MenuCall f(6);
  f.door->call.autoLogoff = 1;
  f.script.wait(500).call([&] {
    EXPECT_EQ(f.door->term.screen.rowText(20, 18, 46), "[D]on't Log Off | Auto Log Off in: 10 Seconds.");
  });
  ASSERT_TRUE(f.run());
}

TEST(EndingScenarioTest, TicksRunAgainAfterACancelledCountdown) {
  MenuCall f(6);
  f.door->config.idleLimit = 3;
  f.door->call.autoLogoff = 1;
  f.script.wait(1500).remote("d");
  ASSERT_TRUE(f.run());
  EXPECT_EQ(f.door->call.exitReason, ExitReason::idle);
  EXPECT_EQ(f.clock.monotonicMs(), 3 * kMinute + kGuard);
}

// --- carrier loss ---

TEST(EndingScenarioTest, CarrierLossAtTheMenuEndsWithoutAWord) {
  MenuCall f(6);
  f.script.wait(20000).call([&] { f.mark(); }).hangup();
  ASSERT_TRUE(f.run());
  // Nobody is there to hear the modem commands, so no guard time is kept.
  EXPECT_EQ(f.clock.monotonicMs(), 20000);
  EXPECT_EQ(f.sentSinceMark(), "");
  EXPECT_TRUE(f.line->closed);
  EXPECT_EQ(f.line->drains, 0);
  EXPECT_EQ(f.door->call.exitReason, ExitReason::none);
  // The board reads its files once the door has returned: they hold the call.
  EXPECT_EQ(f.dir.read("DOOR.SYS"), MenuCall::doorSysWith({{19, "0"}}));
}

TEST(EndingScenarioTest, CarrierLossDuringTheCountdownHangsUpAtOnce) {
  MenuCall f(6);
  f.door->call.autoLogoff = 1;
  f.script.wait(3500).hangup();
  ASSERT_TRUE(f.run());
  EXPECT_EQ(f.clock.monotonicMs(), 3500);
  EXPECT_TRUE(f.line->closed);
  EXPECT_EQ(f.dir.read("DOOR.SYS"), MenuCall::doorSysWith({{19, "0"}}));
}

// The real line notices a hang-up when a screen looks for a key (a read that
// fails) and then leaves the poll set: the door must hang up at once, not
// at the next minute tick.
TEST(EndingScenarioTest, CarrierFoundGoneByAKeyLoopHangsUpAtOnce) {
  MenuCall f(6);
  f.line->leavesPollWhenLost = true;
  bool armed = false;
  f.line->onCharsWaiting = [&] {
    if (armed) f.line->hangUpNow();
  };
  f.script.wait(20000).call([&] { armed = true; }).remote("x");
  ASSERT_TRUE(f.run());
  EXPECT_EQ(f.clock.monotonicMs(), 20000);
  EXPECT_TRUE(f.line->closed);
  EXPECT_EQ(f.dir.read("DOOR.SYS"), MenuCall::doorSysWith({{19, "0"}}));
}

TEST(EndingScenarioTest, HangUpSignalCountsAsCarrierLoss) {
  MenuCall f(6);
  bool signalled = false;
  f.door->hangupRequested = [&] { return signalled; };
  f.script.wait(5000).call([&] { signalled = true; });
  ASSERT_TRUE(f.run());
  EXPECT_TRUE(f.line->closed);
  EXPECT_TRUE(f.line->sent.ends_with(hangUpBytes("ATZ")));
  EXPECT_EQ(f.dir.read("DOOR.SYS"), MenuCall::doorSysWith({{19, "0"}}));
}

// Only a serial port has a modem to send "+++", wait for and tell "ATH":
// on a pty, a socket or standard I/O the line is closed at once.
TEST(EndingScenarioTest, TheModemHangUpOnlyOnASerialPort) {
  std::int64_t endedAt[2] = {0, 0};
  for (bool serial : {true, false}) {
    SCOPED_TRACE(serial ? "a serial port" : "no serial port");
    MenuCall f(6);
    f.line->serialPort = serial;
    bool signalled = false;
    f.door->hangupRequested = [&] { return signalled; };
    f.script.wait(5000).call([&] { signalled = true; });
    ASSERT_TRUE(f.run());
    EXPECT_TRUE(f.line->closed);
    EXPECT_EQ(f.line->sent.ends_with(hangUpBytes("ATZ")), serial);
    EXPECT_EQ(f.line->sent.find("+++") != std::string::npos, serial);
    EXPECT_EQ(f.dir.read("DOOR.SYS"), MenuCall::doorSysWith({{19, "0"}}));
    endedAt[serial ? 0 : 1] = f.clock.monotonicMs();
  }
  // The guard time is the whole difference.
  EXPECT_EQ(endedAt[0] - endedAt[1], kGuard);
}

// However the call ends after a download, the board gets the counters the
// download raised and the minutes spent, written once, before the line is
// closed.
TEST(EndingScenarioTest, EveryEndWritesTheCountersAndMinutesOnce) {
  enum class End { quit, carrierLoss, hangUpSignal, countdownRunsOut, idle };
  struct Case {
    const char* name;
    End end;
    std::string minutes;
  } cases[] = {
      {"Q", End::quit, "2"},
      {"carrier loss", End::carrierLoss, "2"},
      {"hang-up signal", End::hangUpSignal, "2"},
      {"auto log-off countdown", End::countdownRunsOut, "2"},
      {"idle time", End::idle, "3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MenuCall f(6);
    f.door->config.idleLimit = 3;
    bool signalled = false;
    f.door->hangupRequested = [&] { return signalled; };
    bool writtenWhileOpen = false;
    // The download of two files has been settled, as the download manager
    // leaves the counters.
    f.script.wait(2 * kMinute + 1000).call([&] {
      auto& lines = f.door->call.doorSysLines;
      lines[29] = "42";
      lines[47] = "4";
      lines[49] = "1234";
      if (c.end == End::countdownRunsOut) f.door->call.autoLogoff = 1;
    });
    f.line->onClose = [&] { writtenWhileOpen = f.dir.read("DOOR.SYS") != MenuCall::originalDoorSys(); };
    switch (c.end) {
      case End::quit: f.script.remote("Q"); break;
      case End::carrierLoss: f.script.hangup(); break;
      case End::hangUpSignal: f.script.call([&] { signalled = true; }); break;
      case End::countdownRunsOut: f.script.remote("Q"); break;  // the countdown runs out
      case End::idle: break;
    }
    ASSERT_TRUE(f.run());
    EXPECT_TRUE(f.line->closed);
    EXPECT_TRUE(writtenWhileOpen) << "written before the line was closed";
    EXPECT_EQ(f.dir.read("DOOR.SYS"), MenuCall::doorSysWith({{19, c.minutes}, {29, "42"}, {47, "4"}, {49, "1234"}}));
  }
}

TEST(EndingScenarioTest, LocalCallEndsWithoutSendingAndClearsTheScreen) {
  MenuCall f(6, false);
  f.door->config.idleLimit = 2;
  ASSERT_TRUE(f.run());
  EXPECT_EQ(f.line->sent, "");
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(f.row(r), blanks(80)) << r;
  EXPECT_EQ(f.dir.read("DOOR.SYS"), MenuCall::originalDoorSys());
}

// --- the run-time error trap ---

Entry failingSelection(Door& door) {
  door.trap(53, "Test failure");
  return Entry::promptRestart;
}

struct BurstCase {
  const char* name;
  std::vector<std::int64_t> gapsMs;  // quiet time before each failure
  bool ends;
};

class ErrorBurstTest : public ::testing::TestWithParam<BurstCase> {};

TEST_P(ErrorBurstTest, FifteenWithoutAQuietMinuteEndTheCall) {
  const BurstCase& c = GetParam();
  MenuCall f(6);
  f.door->entries[static_cast<std::size_t>(Entry::selectCd)] = failingSelection;
  for (std::int64_t gap : c.gapsMs) {
    if (gap > 0) f.script.wait(gap);
    f.script.remote("1\r");
  }
  f.script.remote("Q");
  ASSERT_TRUE(f.run());
  // The caller's Q is left unread when the failures ended the call.
  EXPECT_EQ(f.line->incoming.empty(), !c.ends);
  EXPECT_EQ(f.door->call.errorCount == 15, c.ends) << f.door->call.errorCount;
  EXPECT_TRUE(f.line->sent.ends_with(test::endClear()));
  // Every failure is in the error log.
  EXPECT_EQ(f.errorLogLinesWith("Test failure"), static_cast<int>(c.ends ? 15 : c.gapsMs.size()));
}

std::vector<std::int64_t> gaps(int n, std::int64_t first, std::int64_t rest) {
  std::vector<std::int64_t> v(static_cast<std::size_t>(n), rest);
  if (n > 0) v[0] = first;
  return v;
}

std::vector<std::int64_t> join(std::vector<std::int64_t> a, const std::vector<std::int64_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, ErrorBurstTest,
    ::testing::Values(
        BurstCase{"FifteenInABurst", gaps(15, 0, 0), true},
        BurstCase{"FourteenInABurst", gaps(14, 0, 0), false},
        BurstCase{"FourteenAQuietMinuteFourteen", join(gaps(14, 0, 0), gaps(14, 2 * kMinute, 0)), false},
        BurstCase{"OneEveryOtherMinuteForAnHour", gaps(30, 0, 2 * kMinute), false},
        // No minute is free of failures: the count is never cleared.
        BurstCase{"OneInEachOfFifteenMinutes", gaps(15, 0, kMinute - kTrapPause), true}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(EndingScenarioTest, BurstEndsAboutThirtySecondsAfterTheFirstFailure) {
  MenuCall f(6);
  f.door->entries[static_cast<std::size_t>(Entry::selectCd)] = failingSelection;
  for (int i = 0; i < 15; ++i) f.script.remote("1\r");
  ASSERT_TRUE(f.run());
  EXPECT_EQ(f.clock.monotonicMs(), 15 * kTrapPause);  // fifteen pauses of 36 ticks
}

// A failure inside the exit sequence is logged and the sequence goes on,
// even when it is the fifteenth.
TEST(EndingScenarioTest, FailureDuringTheExitDoesNotStartItAgain) {
  MenuCall f(6);
  f.door->call.errorCount = 14;
  f.door->call.errorCountAtLastTick = 14;
  f.door->call.autoLogoff = 1;
  f.line->onTransmit = [&](std::string_view s) {
    if (s.find("in: 9 Seconds") != std::string_view::npos) f.door->trap(57);
  };
  ASSERT_TRUE(f.run());
  EXPECT_EQ(f.door->call.errorCount, 15);
  EXPECT_EQ(count(f.line->sent, "Auto Log Off in:"), 10u);
  EXPECT_TRUE(f.line->sent.ends_with(hangUpBytes("ATZ")));
}

}  // namespace
}  // namespace kestamor
