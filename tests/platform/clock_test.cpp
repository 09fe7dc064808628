#include "platform/os/clock.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/env_setting.h"

namespace kestamor {
namespace {

// The test-only divisor can only shorten the door's pauses, and only by a
// sane whole number: anything else a sysop might leave in the environment
// keeps every pause at its length (and never divides by zero).
TEST(RealClockTest, PausesAreShortenedOnlyByAWholeDivisorInRange) {
  struct Case {
    std::optional<std::string> value;
    std::int64_t threeSeconds;
  } cases[] = {
      {std::nullopt, 3000}, {"50", 60},   {"2", 1500},  {"1000", 3},  {"1", 3000},    {"0", 3000},
      {"-50", 3000},        {"1001", 3000}, {"", 3000}, {"50x", 3000}, {" 50", 3000}, {"5e1", 3000},
      {"99999999999999999999", 3000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? "\"" + *c.value + "\"" : "unset");
    test::EnvSetting divisor(kTestPauseDivisorVariable, c.value);
    RealClock clock;
    EXPECT_EQ(clock.pauseMs(3000), c.threeSeconds);
  }
}

}  // namespace
}  // namespace kestamor
