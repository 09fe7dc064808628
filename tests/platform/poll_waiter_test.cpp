#include "platform/os/poll_waiter.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "platform/console/console.h"
#include "platform/os/signals.h"

namespace kestamor {
namespace {

// After a hang-up signal woke one wait, the signal pipe is empty again, so
// the hang-up's own waits block instead of spinning; the flag stays set.
// Runs in a child: the signal handlers are process-wide.
TEST(PollWaiterTest, ASignalWakesOneWaitAndLeavesTheFlag) {
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    installSignalWatch();
    RealClock clock;
    PollWaiter waiter(clock);
    ::raise(SIGHUP);
    waiter.wait({}, kNoDeadline);  // returns: the signal is waiting in the pipe
    pollfd p{signalWakeFd(), POLLIN, 0};
    bool stillReadable = ::poll(&p, 1, 0) > 0;
    ::_exit(hangupSignalled() && !stillReadable ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace kestamor
