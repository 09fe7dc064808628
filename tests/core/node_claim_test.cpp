// The node's lock file goes only into a RUN folder that no one but the door's
// user can write in: anyone else could hold the lock in the door's place.
#include "core/node_claim.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/door.h"
#include "platform/os/node_lock.h"
#include "support/door_fixture.h"

namespace kestamor {
namespace {

namespace fs = std::filesystem;

TEST(NodeClaimTest, TheNodeIsGuardedOnlyFromARunFolderOfTheDoorsOwn) {
  struct Case {
    const char* name;
    mode_t mode;         // 0: RUN is not there yet
    const char* told;    // empty: the node is taken
  } cases[] = {
      {"not there yet", 0, ""},
      {"the door user's own, 0700", 0700, ""},
      {"made 0777 by someone", 0777, "its group or others may write in it (mode 777)"},
      {"group-writable", 0770, "its group or others may write in it (mode 770)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::DoorFixture f;
    Door& door = *f.door;
    door.call.local = false;
    door.config.nodeLine = 1;
    door.config.homeDir = f.dir.str() + "/HOME";
    const fs::path run = f.dir.path() / "HOME" / "RUN";
    fs::create_directories(f.dir.path() / "HOME");
    if (c.mode != 0) {
      ASSERT_TRUE(fs::create_directory(run));
      ASSERT_EQ(::chmod(run.c_str(), c.mode), 0);
    }
    std::string failure;
    const std::string told = claimNode(door, &failure);
    EXPECT_EQ(failure, "");
    const bool taken = *c.told == '\0';
    EXPECT_EQ(door.nodeLock != nullptr, taken);
    EXPECT_EQ(fs::exists(run / "NODE1.lock"), taken) << "no lock file in a RUN others may write in";
    if (taken) EXPECT_EQ(told, "");
    else EXPECT_EQ(told, "Node 1 is not guarded against a second door: " + run.string() + ": " + c.told);
  }
}

}  // namespace
}  // namespace kestamor
