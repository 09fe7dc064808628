/*
 * Reads the steady and system clocks in milliseconds and derives local time and BIOS ticks from
 * wallMs(), so another Clock changes both by overriding that one method.
 */
#include "platform/os/clock.h"

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace kestamor {

// Adding the divisor less one makes the division round up: 1 tick is 54.93 ms and gives 55.
std::int64_t ticksToMs(std::int64_t ticks) {
  // One tick is 65536 / 1193182 seconds.
  return (ticks * 65536000 + 1193181) / 1193182;
}

std::tm Clock::localTime() const {
  std::time_t secs = static_cast<std::time_t>(wallMs() / 1000);
  std::tm out{};
  localtime_r(&secs, &out);
  return out;
}

std::int32_t Clock::biosTicks() const {
  std::tm t = localTime();
  std::int64_t msOfDay = (t.tm_hour * 3600LL + t.tm_min * 60LL + t.tm_sec) * 1000 + wallMs() % 1000;
  std::int64_t ticks = msOfDay * 1193182 / 65536000;
  // A full day works out at about 1573042.7 ticks, so the last moments before midnight wrap to 0,
  // 1 and 2.
  return static_cast<std::int32_t>(ticks % kTicksPerDay);
}

RealClock::RealClock() {
  const char* text = std::getenv(kTestPauseDivisorVariable);
  if (text == nullptr) return;
  const char* end = text + std::strlen(text);
  std::int64_t n = 0;
  auto [at, error] = std::from_chars(text, end, n);
  // The whole text must be the number: "5x" leaves the divisor at 1.
  if (error == std::errc() && at == end && n >= 2 && n <= 1000) pauseDivisor_ = n;
}

std::int64_t steadyMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::int64_t RealClock::monotonicMs() const { return steadyMs(); }

std::int64_t RealClock::wallMs() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace kestamor
