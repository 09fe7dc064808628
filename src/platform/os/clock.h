#pragma once
// The door's sense of time. Waits are measured on the monotonic clock; the
// BIOS-style tick counter and the wall clock serve the texts and the sender.
#include <cstdint>
#include <ctime>

namespace kestamor {

// The day counter runs 0 .. 1573039 and starts again at midnight.
constexpr std::int32_t kTicksPerDay = 1573040;

// Milliseconds that n timer ticks last (18.2065 ticks a second), rounded up.
std::int64_t ticksToMs(std::int64_t ticks);

// Milliseconds on the machine's clock that never goes back: the real clock's
// own, and the bound of the platform's waits that take no Clock (a line's
// hang-up, a lock, a child program).
std::int64_t steadyMs();

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds on a clock that never goes back.
  virtual std::int64_t monotonicMs() const = 0;
  // Milliseconds since the epoch (wall clock).
  virtual std::int64_t wallMs() const = 0;

  // Local broken-down time of the wall clock.
  std::tm localTime() const;
  // Ticks since local midnight, as the BIOS day counter would hold them.
  std::int32_t biosTicks() const;

  // How long the door's own pause of ms lasts on this clock: a notice held
  // on the screen, the rate shown after a file, the exit's waits, the
  // modem's guard time. Never the caller's time, a time-out or a minute.
  virtual std::int64_t pauseMs(std::int64_t ms) const { return ms; }
};

// For the test suite only: KESTAMOR_TEST_PAUSE_DIVISOR=n (2 .. 1000) in the
// door's environment makes every pause of the real clock last 1/n of its
// time, so that tests of the built door need not sit through them (the test
// harnesses set it, tests/support/door_pauses.h). Nothing
// else changes: every byte, screen and file stays as it is, and a minute,
// the time limit and every time-out keep their length. Unset, or any other
// value, and the pauses last as long as they should.
inline constexpr const char* kTestPauseDivisorVariable = "KESTAMOR_TEST_PAUSE_DIVISOR";

class RealClock final : public Clock {
 public:
  // Reads the test-only divisor above from the environment.
  RealClock();
  std::int64_t monotonicMs() const override;
  std::int64_t wallMs() const override;
  std::int64_t pauseMs(std::int64_t ms) const override { return ms / pauseDivisor_; }

 private:
  std::int64_t pauseDivisor_ = 1;
};

}  // namespace kestamor
