// A shared file that another program keeps locked (a board, a stuck node):
// the door waits a few seconds at most, its checkpoint running meanwhile, and
// then takes the failure to its error trap.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/door.h"
#include "core/read_text_file.h"
#include "support/door_fixture.h"

namespace kestamor {
namespace {

using test::DoorFixture;

constexpr std::int64_t kBound = 5000;

// An open-file-description lock: it keeps the door's process locks out as
// another program's would.
int foreignLock(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  if (fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
    ::close(fd);
    fd = -1;
  }
  return fd;
}

TEST(SharedFileLockTest, ALockedFileIsWaitedForBoundedWithTheCheckpointRunning) {
  enum class Meanwhile { nothing, released, tickDue, carrierLost, hangUpSignal, ending };
  struct Case {
    const char* name;
    Meanwhile what;
    bool read;   // the file was read in the end
    bool ended;  // the call ended from inside the wait
  } cases[] = {
      {"held for good", Meanwhile::nothing, false, false},
      {"released after a second", Meanwhile::released, true, false},
      {"a minute tick falls due", Meanwhile::tickDue, false, false},
      {"the carrier drops", Meanwhile::carrierLost, false, true},
      {"a hang-up signal", Meanwhile::hangUpSignal, false, true},
      {"the call is ending: only time counts", Meanwhile::ending, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorFixture f;
    Door& door = *f.door;
    door.config.homeDir = f.dir.str();
    door.config.shareMode = true;
    door.config.idleLimit = 100;
    door.call.timeLimit = door.call.minutesLeft = 100;
    f.dir.write("DIR", "1 First directory\r\n");
    int other = foreignLock(f.dir.str() + "/DIR");
    ASSERT_GE(other, 0);
    bool signalled = false;
    door.hangupRequested = [&] { return signalled; };
    door.startMinuteTimer();
    if (c.what == Meanwhile::tickDue) f.clock.setNow(58000);  // the tick falls 2 s into the wait
    std::int64_t start = f.clock.monotonicMs();
    if (c.what == Meanwhile::ending) door.ending = true;
    f.script.wait(1000);
    switch (c.what) {
      case Meanwhile::released: f.script.call([&] { ::close(other); other = -1; }); break;
      case Meanwhile::carrierLost:
      case Meanwhile::ending: f.script.hangup(); break;
      case Meanwhile::hangUpSignal: f.script.call([&] { signalled = true; }); break;
      default: break;
    }
    std::vector<std::string> lines;
    bool read = false;
    bool ended = f.runUntilEnd([&] {
      read = readTextFile(door, "DIR", [&](const NextLine& next) {
        for (std::string l; next(l);) lines.push_back(l);
      });
    });
    EXPECT_EQ(ended, c.ended);
    EXPECT_EQ(read, c.read);
    EXPECT_EQ(lines.size(), c.read ? 1u : 0u);
    std::string log = f.dir.read("ERROR.LOG");
    bool told = log.find("File DIR cannot be read: it is locked by another program\r\n") != std::string::npos;
    EXPECT_EQ(told, !c.read && !c.ended) << log;
    if (told) {
      EXPECT_EQ(door.call.errorCount, 1);
      // The bound, then the trap's pause.
      EXPECT_GE(f.clock.monotonicMs() - start, kBound);
      EXPECT_LT(f.clock.monotonicMs() - start, kBound + 3000);
    }
    if (c.what == Meanwhile::released) {
      EXPECT_LT(f.clock.monotonicMs() - start, 1500);
    }
    EXPECT_EQ(door.call.elapsedMinutes, c.what == Meanwhile::tickDue ? 1 : 0);
    if (other >= 0) ::close(other);
  }
}

}  // namespace
}  // namespace kestamor
