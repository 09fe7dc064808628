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
};

class RealClock final : public Clock {
 public:
  std::int64_t monotonicMs() const override;
  std::int64_t wallMs() const override;
};

}  // namespace kestamor
