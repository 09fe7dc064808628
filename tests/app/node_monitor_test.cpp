// The node's monitor socket goes only into a RUN folder that no one but the
// door's user can write in: anyone else could put his own socket in the
// node's place and talk to the sysop's kestamor-spy.
#include "app/node_monitor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iostream>

#include "core/door.h"
#include "platform/console/console.h"
#include "support/door_fixture.h"

namespace kestamor {
namespace {

namespace fs = std::filesystem;
using test::DoorFixture;

// A refused folder does not count as a failure: attachNodeMonitor still returns true with an empty
// failure text, and the reason goes to ERROR.LOG. Each case starts with a fresh fixture, so no log
// or folder carries over.
TEST(NodeMonitorTest, ARunFolderOthersCouldWriteInIsRefusedAndTheDoorGoesOn) {
  struct Case {
    const char* name;
    // The folders get their mode by chmod after creation, since the umask could take the write
    // bits away from a mode given at creation.
    std::function<bool(const fs::path& run)> make;  // false: cannot be made here (skipped)
    const char* logged;                             // empty: the socket is opened
  } cases[] = {
      {"not there yet", [](const fs::path&) { return true; }, ""},
      {"the door user's own, 0700", [](const fs::path& run) { return fs::create_directory(run) && ::chmod(run.c_str(), 0700) == 0; }, ""},
      {"made 0777 by someone", [](const fs::path& run) { return fs::create_directory(run) && ::chmod(run.c_str(), 0777) == 0; },
       "its group or others may write in it (mode 777)"},
      {"group-writable", [](const fs::path& run) { return fs::create_directory(run) && ::chmod(run.c_str(), 0770) == 0; },
       "its group or others may write in it (mode 770)"},
      {"a link to another folder",
       [](const fs::path& run) {
         // The target is a real folder, so it is the link itself that must cause the refusal.
         fs::create_directory(run.string() + ".elsewhere");
         fs::create_directory_symlink(run.string() + ".elsewhere", run);
         return true;
       },
       "it is a symbolic link"},
      {"another user's",
       [](const fs::path& run) {
         // Giving a folder away normally needs root, so other users skip this case. The second id
         // serves when the test itself runs as 65534, and a group of -1 leaves the group
         // unchanged.
         return fs::create_directory(run) && ::chmod(run.c_str(), 0700) == 0 &&
                ::chown(run.c_str(), ::geteuid() == 65534 ? 65533 : 65534, static_cast<gid_t>(-1)) == 0;
       },
       "it belongs to user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorFixture f;
    Door& door = *f.door;
    door.call.local = false;
    door.config.nodeLine = 1;
    door.config.homeDir = f.dir.str() + "/HOME";
    // Creates HOME only. RUN is left to the case, and for "not there yet" to the door.
    fs::create_directories(f.dir.path() / "HOME");
    const fs::path run = f.dir.path() / "HOME" / "RUN";
    if (!c.make(run)) {
      std::cout << "skipped: " << c.name << " cannot be made by this user\n";
      continue;
    }
    std::unique_ptr<Console> console = std::make_unique<HeadlessConsole>();
    std::string failure;
    EXPECT_TRUE(attachNodeMonitor(door, console, &failure));
    EXPECT_EQ(failure, "");
    const bool opened = *c.logged == '\0';
    // symlink_status does not follow a link at the last part of the path, but RUN itself is still
    // followed, so a socket placed in the link's target would be noticed.
    EXPECT_EQ(fs::exists(fs::symlink_status(run / "NODE1.sock")), opened);
    EXPECT_EQ(console->pollFd() >= 0, opened) << "the door serves a monitor only from its own RUN";
    if (!opened) {
      std::string log = f.dir.read("HOME/ERROR.LOG");
      EXPECT_NE(log.find("Monitor socket not opened: " + run.string() + ": " + c.logged), std::string::npos) << log;
    }
  }
}

}  // namespace
}  // namespace kestamor
