#include "platform/fs/file_lock.h"

#include <fcntl.h>
#include <sys/time.h>

#include <cerrno>
#include <csignal>

namespace kestamor {
namespace {

// Most locks are held for the moment another node takes to append a line:
// the first wait for one is spent blocked in the kernel, which hands the
// lock over the instant it is released. A timer ends that wait.
constexpr long kBlockedFirstUs = 100000;

void onAlarm(int) {}

// One blocking try of about kBlockedFirstUs: 0, or -1 with errno (EINTR
// when the timer or another signal ended the wait).
int blockingTry(int fd, struct flock& fl) {
  struct sigaction sa {}, oldAction {};
  sa.sa_handler = onAlarm;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no restart: the signal must end the wait
  if (::sigaction(SIGALRM, &sa, &oldAction) != 0) return -1;
  // The timer fires again and again, so one that fired before the wait began
  // cannot leave it blocked.
  itimerval timer {}, oldTimer {};
  timer.it_value.tv_usec = kBlockedFirstUs;
  timer.it_interval.tv_usec = kBlockedFirstUs;
  ::setitimer(ITIMER_REAL, &timer, &oldTimer);
  int result = ::fcntl(fd, F_SETLKW, &fl);
  int err = errno;
  ::setitimer(ITIMER_REAL, &oldTimer, nullptr);
  ::sigaction(SIGALRM, &oldAction, nullptr);
  errno = err;
  return result;
}

bool heldElsewhere(int err) { return err == EAGAIN || err == EACCES; }

}  // namespace

int lockWholeFile(int fd, short type, LockPatience* patience) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;  // the whole file, however long it grows
  for (;;) {
    if (::fcntl(fd, F_SETLK, &fl) == 0) return 0;
    if (errno != EINTR) break;
  }
  if (!heldElsewhere(errno)) return errno;
  if (patience == nullptr) return EAGAIN;
  if (blockingTry(fd, fl) == 0) return 0;
  // A wait the kernel sees would deadlock is one more lock held elsewhere.
  if (errno != EINTR && errno != EDEADLK) return errno;
  // Held longer: tried again between the patience's waits, until it gives up.
  for (bool first = true;; first = false) {
    if (!patience->waitToRetry(first)) return EAGAIN;
    for (;;) {
      if (::fcntl(fd, F_SETLK, &fl) == 0) return 0;
      if (errno != EINTR) break;
    }
    if (!heldElsewhere(errno)) return errno;
  }
}

void unlockWholeFile(int fd) {
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  ::fcntl(fd, F_SETLK, &fl);
}

}  // namespace kestamor
