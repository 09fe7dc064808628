// Whole-file locks when another program holds one: never a wait without end.
// The other program is an open-file-description lock taken here, which
// conflicts with the process locks the door takes as another process's would.
#include "platform/fs/file_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <functional>

#include "platform/fs/text_file.h"
#include "support/door_fixture.h"

namespace kestamor {
namespace {

using test::TempDir;

// Another program's lock on a file.
class ForeignLock {
 public:
  ForeignLock(const std::string& path, short type) : fd_(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    ok_ = fd_ >= 0 && ::fcntl(fd_, F_OFD_SETLK, &fl) == 0;
  }
  ~ForeignLock() { release(); }
  ForeignLock(const ForeignLock&) = delete;
  ForeignLock& operator=(const ForeignLock&) = delete;
  bool held() const { return ok_; }
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
  bool ok_ = false;
};

// Counts its waits; `onWait` decides, from the wait's number, whether to go
// on trying.
class CountingPatience final : public LockPatience {
 public:
  explicit CountingPatience(std::function<bool(int)> onWait) : onWait_(std::move(onWait)) {}
  bool waitToRetry(bool firstTry) override {
    firsts += firstTry;
    return onWait_(++waits);
  }
  int waits = 0;
  int firsts = 0;

 private:
  std::function<bool(int)> onWait_;
};

TEST(FileLockTest, ALockHeldElsewhereIsWaitedForOnlyAsLongAsPatienceLasts) {
  struct Case {
    const char* name;
    short held, wanted;  // F_UNLCK: nothing held
    int releasedAtWait;  // 0: never
    int giveUpAtWait;
    int result, waits;
  } cases[] = {
      {"free", F_UNLCK, F_WRLCK, 0, 3, 0, 0},
      {"two readers share", F_RDLCK, F_RDLCK, 0, 3, 0, 0},
      {"held for good: patience gives up", F_WRLCK, F_RDLCK, 0, 3, EAGAIN, 3},
      {"a reader keeps a writer out", F_RDLCK, F_WRLCK, 0, 2, EAGAIN, 2},
      {"released meanwhile", F_WRLCK, F_WRLCK, 2, 5, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("SHARED.LOG", "x\r\n");
    std::string path = dir.str() + "/SHARED.LOG";
    ForeignLock other(path, c.held == F_UNLCK ? F_RDLCK : c.held);
    ASSERT_TRUE(other.held());
    if (c.held == F_UNLCK) other.release();
    CountingPatience patience([&](int wait) {
      if (wait == c.releasedAtWait) other.release();
      return wait < c.giveUpAtWait;
    });
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(lockWholeFile(fd, c.wanted, &patience), c.result);
    EXPECT_EQ(patience.waits, c.waits);
    EXPECT_EQ(patience.firsts, c.waits > 0 ? 1 : 0);
    ::close(fd);
  }
}

TEST(FileLockTest, WithoutPatienceAHeldLockFailsAtOnce) {
  TempDir dir;
  dir.write("F", "");
  ForeignLock other(dir.str() + "/F", F_WRLCK);
  ASSERT_TRUE(other.held());
  int fd = ::open((dir.str() + "/F").c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_EQ(lockWholeFile(fd, F_RDLCK, nullptr), EAGAIN);
  ::close(fd);
}

// The file routines give a lock that stays held back as a sharing violation,
// and take nothing from or to the file.
TEST(FileLockTest, ReadersAndAppendersReportASharingViolation) {
  TempDir dir;
  dir.write("F", "line\r\n");
  const std::string path = dir.str() + "/F";
  ForeignLock other(path, F_WRLCK);
  ASSERT_TRUE(other.held());
  DosFs fs(dir.str());
  CountingPatience patience([](int wait) { return wait < 2; });
  fs.setLockPatience(&patience);

  TextReader reader;
  int err = 0;
  EXPECT_EQ(reader.open(fs, path, true, &err), dos::kSharingViolation);
  EXPECT_EQ(err, EAGAIN);
  EXPECT_FALSE(reader.isOpen());
  EXPECT_EQ(patience.waits, 2);

  err = 0;
  EXPECT_EQ(appendLines(fs, path, "more\r\n", true, &err), dos::kSharingViolation);
  EXPECT_EQ(err, EAGAIN);
  EXPECT_EQ(dir.read("F"), "line\r\n");

  // Unlocked use (no file sharing) does not look at locks at all.
  EXPECT_EQ(reader.open(fs, path, false), 0);
  reader.close();
  EXPECT_EQ(appendLines(fs, path, "more\r\n", false), 0);
  EXPECT_EQ(dir.read("F"), "line\r\nmore\r\n");
}

// The lock taken on a directory to make a file there: bounded by the same
// patience as the file locks, never a wait without end.
TEST(FileLockTest, ADirectoryLockHeldElsewhereIsWaitedForOnlyAsLongAsPatienceLasts) {
  for (int releasedAtWait : {0, 2}) {
    SCOPED_TRACE(releasedAtWait == 0 ? "held for good" : "released meanwhile");
    TempDir dir;
    int other = ::open(dir.str().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    CountingPatience patience([&](int wait) {
      if (wait == releasedAtWait) ::flock(other, LOCK_UN);
      return wait < 3;
    });
    std::unique_ptr<DirectoryLock> lock;
    EXPECT_EQ(DirectoryLock::take(dir.str(), &patience, &lock), releasedAtWait == 0 ? EAGAIN : 0);
    EXPECT_EQ(patience.waits, releasedAtWait == 0 ? 3 : 2);
    EXPECT_EQ(lock != nullptr, releasedAtWait != 0);
    // Held here now, another taker is kept out until it is given back.
    if (lock) {
      EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
      lock.reset();
      EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    }
    ::close(other);
  }
  std::unique_ptr<DirectoryLock> lock;
  EXPECT_EQ(DirectoryLock::take("/nonexistent-kestamor-dir", nullptr, &lock), ENOENT);
}

}  // namespace
}  // namespace kestamor
