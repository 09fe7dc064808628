#pragma once
// Blocking between keys and timed events. The door never spins: a screen loop
// that found nothing to do waits here until a watched source has something or
// the deadline has come.
#include <cstdint>
#include <limits>
#include <span>

namespace kestamor {

// A wait with no deadline: only a watched source ends it.
constexpr std::int64_t kNoDeadline = std::numeric_limits<std::int64_t>::max();

struct WaitFd {
  int fd = -1;
  // false: only a hang-up on fd ends the wait (bytes on it are left unread).
  bool readable = true;
};

class Waiter {
 public:
  virtual ~Waiter() = default;
  // Returns when a watched descriptor is readable or hung up, a signal
  // arrived, or the monotonic clock reached deadlineMs. May return early.
  virtual void wait(std::span<const WaitFd> fds, std::int64_t deadlineMs) = 0;
};

}  // namespace kestamor
