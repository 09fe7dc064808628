#include "platform/os/node_lock.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/os/clock.h"

namespace kestamor {
namespace {

// A process lock (fcntl): the kernel says which process holds it, and it
// goes with that process, whatever way it ends; children do not inherit it.
bool tryLock(int fd) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  return ::fcntl(fd, F_SETLK, &fl) == 0;
}

// The process holding the lock; 0 when none (or one the kernel cannot name).
pid_t holder(int fd) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  if (::fcntl(fd, F_GETLK, &fl) != 0 || fl.l_type == F_UNLCK) return 0;
  return fl.l_pid > 0 ? fl.l_pid : 0;
}

// Waits until the process of pidfd has ended or deadline passes.
bool waitEnded(int pidfd, std::int64_t deadline) {
  for (;;) {
    std::int64_t left = deadline - steadyMs();
    if (left < 0) left = 0;
    pollfd p{pidfd, POLLIN, 0};
    int rc = ::poll(&p, 1, static_cast<int>(left));
    if (rc > 0) return true;
    if (rc == 0) return false;
    if (errno != EINTR) return false;
  }
}

}  // namespace

NodeLock::~NodeLock() { ::close(fd_); }

NodeLock::Outcome NodeLock::take(const std::string& path, int waitMs) {
  Outcome out;
  std::size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    std::string dir = path.substr(0, slash);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
      out.error = dir + ": " + std::strerror(errno);
      return out;
    }
  }
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    out.error = path + ": " + std::strerror(errno);
    return out;
  }
  const std::int64_t deadline = steadyMs() + waitMs;
  int unnamed = 0;
  // A holder that ends on its own between two looks is looked at again;
  // each pass either takes the lock or waits for one holder.
  for (;;) {
    if (tryLock(fd)) {
      out.lock.reset(new NodeLock(fd));
      return out;
    }
    if (errno != EAGAIN && errno != EACCES) {
      out.error = path + ": " + std::strerror(errno);
      break;
    }
    pid_t pid = holder(fd);
    if (pid == 0) {
      // Let go meanwhile: looked at once more. Held by a process the kernel
      // cannot name here (another pid namespace): nothing to tell it.
      if (++unnamed > 1) {
        out.busy = true;
        break;
      }
      continue;
    }
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0 && errno == ESRCH) continue;  // ended meanwhile
    if (pidfd < 0) {
      out.busy = true;
      out.busyPid = pid;
      break;
    }
    // The process is pinned now: still the holder, it is the one told.
    if (holder(fd) != pid) {
      ::close(pidfd);
      continue;
    }
    bool ended = ::syscall(SYS_pidfd_send_signal, pidfd, SIGHUP, nullptr, 0) == 0 && waitEnded(pidfd, deadline);
    ::close(pidfd);
    if (!ended) {
      out.busy = true;
      out.busyPid = pid;
      break;
    }
    out.endedPid = pid;
  }
  ::close(fd);
  return out;
}

}  // namespace kestamor
