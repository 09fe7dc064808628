// One door per node: the lock, an older holder told to hang up and waited for.
#include "platform/os/node_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "support/door_fixture.h"

namespace kestamor {
namespace {

// A process that holds the node's lock (as an older door does) until a
// signal ends it; SIGHUP ignored when stubborn.
struct Holder {
  Holder(const std::string& path, bool stubborn) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      if (stubborn) ::signal(SIGHUP, SIG_IGN);
      NodeLock::Outcome got = NodeLock::take(path, 0);
      char c = got.lock ? 'y' : 'n';
      if (::write(ready[1], &c, 1) != 1) ::_exit(1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char c = 0;
    held = ::read(ready[0], &c, 1) == 1 && c == 'y';
    ::close(ready[0]);
  }
  ~Holder() {
    if (pid > 0 && !reaped) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  // How the holder ended: the signal that ended it, or -1.
  int endedBy() {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    reaped = true;
    return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
  }
  pid_t pid = -1;
  bool held = false;
  bool reaped = false;
};

TEST(NodeLockTest, AFreeNodeIsTakenAndLetGoWithTheLock) {
  test::TempDir dir;
  const std::string path = dir.str() + "/RUN/NODE1.lock";  // its folder is made
  NodeLock::Outcome got = NodeLock::take(path, 10000);
  ASSERT_TRUE(got.lock) << got.error;
  EXPECT_EQ(got.endedPid, 0);
  got.lock.reset();
  Holder next(path, false);
  EXPECT_TRUE(next.held) << "the node is free again";
}

TEST(NodeLockTest, AnOlderDoorIsHungUpAndTheNodeTaken) {
  test::TempDir dir;
  const std::string path = dir.str() + "/RUN/NODE1.lock";
  Holder older(path, false);
  ASSERT_TRUE(older.held);
  NodeLock::Outcome got = NodeLock::take(path, 10000);
  ASSERT_TRUE(got.lock) << got.error;
  EXPECT_EQ(got.endedPid, older.pid);
  EXPECT_EQ(older.endedBy(), SIGHUP);
}

TEST(NodeLockTest, AnOlderDoorThatDoesNotEndKeepsTheNode) {
  test::TempDir dir;
  const std::string path = dir.str() + "/RUN/NODE1.lock";
  Holder older(path, true);
  ASSERT_TRUE(older.held);
  NodeLock::Outcome got = NodeLock::take(path, 200);  // it never ends: any bound will do
  EXPECT_FALSE(got.lock);
  EXPECT_TRUE(got.busy);
  EXPECT_EQ(got.busyPid, older.pid);
  EXPECT_EQ(::kill(older.pid, 0), 0) << "still running";
}

TEST(NodeLockTest, ALockFileThatCannotBeMadeIsSaid) {
  test::TempDir dir;
  dir.write("RUN", "a file where the folder should be");
  NodeLock::Outcome got = NodeLock::take(dir.str() + "/RUN/NODE1.lock", 0);
  EXPECT_FALSE(got.lock);
  EXPECT_FALSE(got.busy);
  EXPECT_NE(got.error.find("/RUN/NODE1.lock: Not a directory"), std::string::npos) << got.error;
}

}  // namespace
}  // namespace kestamor
