/*
 * Checks which drive is current after selectDriveOf is given a path, a home directory and a choice
 * between the two. Each case starts a fresh door on drive C, with E linked to a temporary
 * directory. A path without a drive, or a drive without a disc, must give an error code and leave
 * C current, while an unknown choice or an empty path gives 0 and changes nothing.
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
    DriveOf of;
    std::string homeDir;
    char drive;  // current drive afterwards
    int result;
  } cases[] = {
      {"the path's drive E", "E:\\005A\\GAME.ZIP", DriveOf::path, "C:\\KEST", 'E', 0},
      {"the path's drive, small letter", "e:\\005A", DriveOf::path, "", 'E', 0},
      {"the path on the current drive", "C:\\WORK", DriveOf::path, "E:\\", 'C', 0},
      {"the home directory's drive", "C:\\WORK", DriveOf::homeDirectory, "E:\\KEST", 'E', 0},
      {"the home directory on the current drive", "E:\\X", DriveOf::homeDirectory, "C:\\KEST", 'C', 0},
      {"a value of no name does nothing", "E:\\X", static_cast<DriveOf>(0), "E:\\", 'C', 0},
      {"3 does nothing either", "E:\\X", static_cast<DriveOf>(3), "E:\\", 'C', 0},
      {"a path without a drive", "\\WORK1", DriveOf::path, "", 'C', dos::kInvalidDrive},
      {"a drive without a disc", "H:\\X", DriveOf::path, "", 'C', dos::kDriveNotReady},
      {"an empty path", "", DriveOf::path, "", 'C', 0},
  };
  for (const Case& c : cases) {
    DoorFixture f;
    TempDir cd;
    std::filesystem::create_directories(f.dir.path() / "dosdevices");
    // E exists only through this link; H gets none, so its case meets a drive that is not ready.
    std::filesystem::create_symlink(cd.path(), f.dir.path() / "dosdevices" / "e:");
    f.door->config.homeDir = c.homeDir;
    EXPECT_EQ(selectDriveOf(*f.door, c.path, c.of), c.result) << c.name;
    EXPECT_EQ(f.door->fs.currentDriveLetter(), c.drive) << c.name;
  }
}

}  // namespace
}  // namespace kestamor
