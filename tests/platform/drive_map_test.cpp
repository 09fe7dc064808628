/*
 * Checks how a map file gives directories of a disc short DOS names. The text form is parsed and
 * written back first; then DosFs finds the map beside the drive's link in dosdevices and resolves
 * paths by it; last comes the map file's own name. Each test that needs files builds them in a
 * temporary directory.
 */
#include "platform/fs/drive_map.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/fs/dos_fs.h"
#include "support/door_fixture.h"

namespace kestamor {
namespace {

namespace fs = std::filesystem;

TEST(DriveMapTest, ParsesEntriesAndIgnoresWhatCouldLeaveTheDrive) {
  // Three lines survive. A lone backslash means the disc's root, so its path is empty; runs of
  // blanks, a tab and either slash are accepted. A dot or dot-dot part, a separator in the name or
  // a missing path drops the line.
  std::vector<DriveMapEntry> map = parseDriveMap(
      "# a comment\r\n"
      "\r\n"
      "001A \\\n"
      "005A   GAMES\\ARCADE  \n"
      "006a\tUTILS/DISK\n"
      "007A ..\\ETC\n"
      "008A GAMES\\.\\X\n"
      "A\\B GAMES\n"
      "LONELY\n");
  ASSERT_EQ(map.size(), 3u);
  EXPECT_EQ(map[0].name, "001A");
  EXPECT_TRUE(map[0].discPath.empty());
  EXPECT_EQ(map[1].discPath, (std::vector<std::string>{"GAMES", "ARCADE"}));
  EXPECT_EQ(map[2].name, "006a");
  EXPECT_EQ(map[2].discPath, (std::vector<std::string>{"UTILS", "DISK"}));
  // What is written is read back.
  EXPECT_EQ(parseDriveMap(formatDriveMap(map, "test")).size(), 3u);
  EXPECT_EQ(formatDriveMap(map, "c"), "# c\n001A \\\n005A GAMES\\ARCADE\n006a UTILS\\DISK\n");
}

TEST(DriveMapTest, TheResolverServesMappedDirectoriesUnderNumberedNames) {
  test::TempDir dir;
  dir.write("topics/GAMES/ARCADE/PONG.ZIP", "pong");
  dir.write("topics/Utils/disk/FIX.EXE", "fix");
  dir.write("topics/ROOT.TXT", "root");
  dir.write("topics/005A/REAL.TXT", "a real 005A is hidden by the map");
  fs::create_directories(dir.path() / "dosdevices");
  fs::create_directory_symlink(dir.path() / "topics", dir.path() / "dosdevices" / "g:");
  DosFs dosfs(dir.str());
  const std::string root = dir.str() + "/topics";
  EXPECT_EQ(dosfs.resolve("G:\\005A\\REAL.TXT"), root + "/005A/REAL.TXT");  // no map yet

  // The same dosfs has already resolved a path on G: without a map, so the absence of one must not
  // be remembered.
  dir.write("dosdevices/g:.map", "001A \\\n005A GAMES\\ARCADE\n006A UTILS\\DISK\n");
  struct Case {
    const char* dos;
    std::string linux;
  };
  // Case and trailing blanks do not matter. 007A is neither mapped nor a real directory, hence the
  // empty result; surplus dot-dot parts stop at the drive's root.
  const Case cases[] = {
      {"G:\\005A\\PONG.ZIP", root + "/GAMES/ARCADE/PONG.ZIP"},
      {"g:\\005a\\pong.zip    ", root + "/GAMES/ARCADE/PONG.ZIP"},
      {"G:\\006A\\FIX.EXE", root + "/Utils/disk/FIX.EXE"},
      {"G:\\001A\\ROOT.TXT", root + "/ROOT.TXT"},
      {"G:\\005A", root + "/GAMES/ARCADE"},
      {"G:\\GAMES\\ARCADE\\PONG.ZIP", root + "/GAMES/ARCADE/PONG.ZIP"},
      {"G:\\007A\\X", ""},
      {"G:\\005A\\..\\..\\..\\ROOT.TXT", root + "/ROOT.TXT"},
  };
  for (const Case& c : cases) EXPECT_EQ(dosfs.resolve(c.dos), c.linux) << c.dos;
  EXPECT_TRUE(dosfs.fileExists("G:\\005A\\PONG.ZIP"));
  EXPECT_TRUE(dosfs.fileExists("G:\\005A\\*.ZIP"));
  EXPECT_TRUE(dosfs.directoryExists("G:\\006A"));
  // A path starting inside the disc is not mapped again.
  DosFs here(dir.str());
  ASSERT_EQ(here.changeDirectory("G:\\005A"), 0);
  ASSERT_EQ(here.selectDrive('G'), 0);
  EXPECT_EQ(here.resolve("PONG.ZIP"), root + "/GAMES/ARCADE/PONG.ZIP");
  // Another drive is not touched by G's map.
  EXPECT_EQ(dosfs.resolve("C:\\005A"), dir.str() + "/005A");
}

TEST(DriveMapTest, TheMapLivesBesideTheDriveLinkInItsCase) {
  test::TempDir dir;
  fs::create_directories(dir.path() / "dosdevices");
  EXPECT_EQ(driveMapFile(dir.str(), 'E'), dir.str() + "/dosdevices/e:.map");
  // An existing link decides the case: 'f' finds F:, while E without a link got lower case.
  fs::create_directory_symlink(dir.path(), dir.path() / "dosdevices" / "F:");
  EXPECT_EQ(driveMapFile(dir.str(), 'f'), dir.str() + "/dosdevices/F:.map");
}

}  // namespace
}  // namespace kestamor
