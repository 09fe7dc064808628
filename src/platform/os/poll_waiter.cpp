#include "platform/os/poll_waiter.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/os/signals.h"

namespace kestamor {

void PollWaiter::wait(std::span<const WaitFd> fds, std::int64_t deadlineMs) {
  // The door waits on one or two descriptors, a transfer once a block: the
  // set lives on the stack unless a caller ever passes more.
  constexpr std::size_t kOnStack = 8;
  pollfd onStack[kOnStack];
  std::vector<pollfd> onHeap;
  pollfd* set = onStack;
  if (fds.size() + 1 > kOnStack) {
    onHeap.resize(fds.size() + 1);
    set = onHeap.data();
  }
  std::size_t count = 0;
  for (const WaitFd& w : fds)
    if (w.fd >= 0) set[count++] = pollfd{w.fd, static_cast<short>(w.readable ? POLLIN : 0), 0};
  int sig = signalWakeFd();
  if (sig >= 0) set[count++] = pollfd{sig, POLLIN, 0};
  int timeout = -1;
  if (deadlineMs != kNoDeadline) {
    std::int64_t left = deadlineMs - clock_.monotonicMs();
    timeout = static_cast<int>(std::clamp<std::int64_t>(left, 0, 24 * 3600 * 1000));
  }
  int ready = ::poll(set, count, timeout);
  // A signal wakes this one wait; the flag it set stays, and the door ends at
  // its next checkpoint. The pipe is emptied so that the waits of the hang-up
  // itself (the modem's guard time) block instead of returning at once.
  if (ready > 0 && sig >= 0 && (set[count - 1].revents & POLLIN)) {
    char buf[64];
    while (::read(sig, buf, sizeof buf) > 0) {
    }
  }
}

}  // namespace kestamor
