/*
 * Runs selectDriveOf on paths, modes and home directories and checks both its result and the drive
 * that is current afterwards. Mode 1 takes the drive from the path, mode 2 from the home
 * directory, and the other modes tried here change nothing. When the drive cannot be selected, C
 * stays current.
 */
#include "core/drive_select.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/door_fixture.h"

namespace kestamor {
namespace {

using test::DoorFixture;
using test::TempDir;

TEST(DriveSelectTest, ByPathOrHomeDirectory) {
  struct Case {
    const char* name;
    std::string path;
    std::int16_t mode;
    std::string homeDir;
    char drive;  // current drive afterwards
    int result;
  } cases[] = {
      {"mode 1 on drive E", "E:\\005A\\GAME.ZIP", 1, "C:\\KEST", 'E', 0},
      {"mode 1, small letter", "e:\\005A", 1, "", 'E', 0},
      {"mode 1 on the current drive", "C:\\WORK", 1, "E:\\", 'C', 0},
      {"mode 2 takes the home directory", "C:\\WORK", 2, "E:\\KEST", 'E', 0},
      {"mode 2 home on the current drive", "E:\\X", 2, "C:\\KEST", 'C', 0},
      {"other modes do nothing", "E:\\X", 0, "E:\\", 'C', 0},
      {"mode 3 does nothing", "E:\\X", 3, "E:\\", 'C', 0},
      {"a path without a drive", "\\WORK1", 1, "", 'C', dos::kInvalidDrive},
      {"a drive without a disc", "H:\\X", 1, "", 'C', dos::kDriveNotReady},
      {"an empty path", "", 1, "", 'C', 0},
  };
  for (const Case& c : cases) {
    // A new fixture for each row, since a selected drive would otherwise carry over into the next
    // one.
    DoorFixture f;
    TempDir cd;
    std::filesystem::create_directories(f.dir.path() / "dosdevices");
    // The link gives E a directory; H has none, hence kDriveNotReady.
    std::filesystem::create_symlink(cd.path(), f.dir.path() / "dosdevices" / "e:");
    f.door->config.homeDir = c.homeDir;
    EXPECT_EQ(selectDriveOf(*f.door, c.path, c.mode), c.result) << c.name;
    EXPECT_EQ(f.door->fs.currentDriveLetter(), c.drive) << c.name;
  }
}

}  // namespace
}  // namespace kestamor
