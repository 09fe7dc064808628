#pragma once
// Whole-file locks on the shared files (fcntl advisory locks, as the board
// and the other nodes take them). A lock that another program holds is never
// waited for blindly: it is tried again and again, and between two tries the
// program's own patience decides how long to wait and what may happen
// meanwhile, so a stuck board or node cannot stop the door for good.
#include <memory>
#include <string>

namespace kestamor {

class LockPatience {
 public:
  virtual ~LockPatience() = default;
  // Called each time a lock is found held by another program (firstTry: the
  // first time for this lock, which starts its bound). Waits a short while
  // and returns true to try again, or false once the wait has lasted its
  // bound. May leave by throwing (the call has ended meanwhile).
  virtual bool waitToRetry(bool firstTry) = 0;
};

// Takes a lock of `type` (F_RDLCK or F_WRLCK) on the whole file. A lock held
// elsewhere is first waited for in the kernel for a tenth of a second (a
// signal ends that wait early), then tried again each time patience has
// waited. 0, EAGAIN when another program held it and patience gave up (at
// once without patience), or the errno of another failure (no locks on that
// file system).
int lockWholeFile(int fd, short type, LockPatience* patience);
// Gives the lock back.
void unlockWholeFile(int fd);

// An exclusive lock on a directory (flock on the directory itself) while it
// lives: for making a file there that another program may be making at the
// same moment. Held elsewhere, it is waited for as lockWholeFile waits.
class DirectoryLock {
 public:
  // 0 with *lock set, EAGAIN when patience gave up, or the errno.
  static int take(const std::string& dir, LockPatience* patience, std::unique_ptr<DirectoryLock>* lock);
  ~DirectoryLock();
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

 private:
  explicit DirectoryLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace kestamor
