#pragma once
#include "platform/os/clock.h"
#include "platform/os/waiter.h"

namespace kestamor {

// Waits in poll(2) on the given descriptors and the signal pipe.
class PollWaiter final : public Waiter {
 public:
  explicit PollWaiter(const Clock& clock) : clock_(clock) {}
  void wait(std::span<const WaitFd> fds, std::int64_t deadlineMs) override;

 private:
  const Clock& clock_;
};

}  // namespace kestamor
