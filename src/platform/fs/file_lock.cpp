#include "platform/fs/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace kestamor {
namespace {

// Most locks are held for the moment another node takes to append a line:
// the first wait for one is spent blocked in the kernel, which hands the
// lock over the instant it is released. A timer ends that wait.
constexpr long kBlockedFirstUs = 100000;

void onAlarm(int) {}

// Ends a blocking wait after about kBlockedFirstUs while it lives.
class WaitTimer {
 public:
  WaitTimer() {
    struct sigaction sa {};
    sa.sa_handler = onAlarm;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no restart: the signal must end the wait
    armed_ = ::sigaction(SIGALRM, &sa, &oldAction_) == 0;
    if (!armed_) return;
    // The timer fires again and again, so one that fired before the wait
    // began cannot leave it blocked.
    itimerval timer {};
    timer.it_value.tv_usec = kBlockedFirstUs;
    timer.it_interval.tv_usec = kBlockedFirstUs;
    ::setitimer(ITIMER_REAL, &timer, &oldTimer_);
  }
  ~WaitTimer() {
    if (!armed_) return;
    int err = errno;
    ::setitimer(ITIMER_REAL, &oldTimer_, nullptr);
    ::sigaction(SIGALRM, &oldAction_, nullptr);
    errno = err;
  }
  WaitTimer(const WaitTimer&) = delete;
  WaitTimer& operator=(const WaitTimer&) = delete;
  bool armed() const { return armed_; }

 private:
  bool armed_ = false;
  struct sigaction oldAction_ {};
  itimerval oldTimer_ {};
};

bool heldElsewhere(int err) { return err == EAGAIN || err == EACCES || err == EWOULDBLOCK; }

// The one way every lock is taken: tryOnce() (0, or -1 with errno) until it
// is not cut short by a signal; held elsewhere, one blocking wait (block())
// ended by the timer, then tries between the patience's waits.
template <class TryOnce, class Block>
int takeLock(TryOnce tryOnce, Block block, LockPatience* patience) {
  for (;;) {
    if (tryOnce() == 0) return 0;
    if (errno != EINTR) break;
  }
  if (!heldElsewhere(errno)) return errno;
  if (patience == nullptr) return EAGAIN;
  {
    WaitTimer timer;
    if (!timer.armed()) return errno;
    if (block() == 0) return 0;
  }
  // A wait the kernel sees would deadlock is one more lock held elsewhere.
  if (errno != EINTR && errno != EDEADLK) return errno;
  // Held longer: tried again between the patience's waits, until it gives up.
  for (bool first = true;; first = false) {
    if (!patience->waitToRetry(first)) return EAGAIN;
    for (;;) {
      if (tryOnce() == 0) return 0;
      if (errno != EINTR) break;
    }
    if (!heldElsewhere(errno)) return errno;
  }
}

}  // namespace

int lockWholeFile(int fd, short type, LockPatience* patience) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;  // the whole file, however long it grows
  return takeLock([&] { return ::fcntl(fd, F_SETLK, &fl); }, [&] { return ::fcntl(fd, F_SETLKW, &fl); }, patience);
}

int DirectoryLock::take(const std::string& dir, LockPatience* patience, std::unique_ptr<DirectoryLock>* lock) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int err = takeLock([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }, [&] { return ::flock(fd, LOCK_EX); }, patience);
  if (err != 0) {
    ::close(fd);
    return err;
  }
  lock->reset(new DirectoryLock(fd));
  return 0;
}

DirectoryLock::~DirectoryLock() {
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
}

void unlockWholeFile(int fd) {
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  ::fcntl(fd, F_SETLK, &fl);
}

}  // namespace kestamor
