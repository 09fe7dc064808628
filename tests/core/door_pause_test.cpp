// The door's pauses under the test-only divisor of the real clock: only the
// pauses get shorter, never the minute or a caller's byte.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/door_fixture.h"

namespace kestamor {
namespace {

TEST(DoorPauseTest, TheDivisorShortensEveryPauseAndNothingElse) {
  struct Case {
    const char* what;
    std::function<void(Door&)> wait;
    std::int64_t fullMs;
  } cases[] = {
      {"a notice's pause", [](Door& d) { d.pause(3000); }, 3000},
      {"the trap's 36 ticks", [](Door& d) { d.delayTicks(36); }, ticksToMs(36)},
      {"a second of the log-off countdown", [](Door& d) { d.waitWatchingCarrier(1000); }, 1000},
  };
  for (const Case& c : cases) {
    for (std::int64_t divisor : {1, 50}) {
      SCOPED_TRACE(std::string(c.what) + ", divisor " + std::to_string(divisor));
      test::DoorFixture f;
      f.clock.pauseDivisor = divisor;
      f.door->startMinuteTimer();
      f.script.remote("1");  // a key the caller types meanwhile stays for whoever reads next
      c.wait(*f.door);
      EXPECT_EQ(f.clock.monotonicMs(), c.fullMs / divisor);
      EXPECT_EQ(f.door->nextTickDueMs(), 60000) << "the minute keeps its length";
      EXPECT_EQ(f.door->line()->charsWaiting(), 1);
      EXPECT_EQ(f.door->call.elapsedMinutes, 0);
    }
  }
}

}  // namespace
}  // namespace kestamor
