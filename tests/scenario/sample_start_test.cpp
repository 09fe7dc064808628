// The scenario tests start from a copy of the sample start directory; a
// trial run of the door in examples/start must not change what they copy.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/door_fixture.h"
#include "support/processes.h"
#include "support/sample_start.h"

namespace kestamor {
namespace {

namespace fs = std::filesystem;

bool gitWorks(const test::TempDir& dir) {
  return test::runProgram({"git", "--version"}, dir.path() / "git.out").status == 0;
}

// A source tree whose sample has two files and a drive link under git, and
// what a trial run leaves beside them.
TEST(SampleStartTest, OnlyWhatGitTracksIsCopied) {
  test::TempDir dir;
  if (!gitWorks(dir)) GTEST_SKIP() << "git is not installed";
  const fs::path repo = dir.path() / "repo";
  const fs::path sample = repo / "examples" / "start";
  dir.write("repo/examples/start/CDKEST.CFG", "settings\r\n");
  dir.write("repo/examples/start/NODE1/DOOR.SYS", "COM1:\r\n");
  fs::create_directories(sample / "dosdevices");
  fs::create_symlink("..", sample / "dosdevices" / "c:");
  ASSERT_EQ(test::runProgram({"git", "-C", repo.string(), "init", "-q"}, dir.path() / "init.out").status, 0);
  ASSERT_EQ(test::runProgram({"git", "-C", repo.string(), "add", "examples"}, dir.path() / "add.out").status, 0);
  // Left by a local session and a caller trial.
  dir.write("repo/examples/start/HOME/ACTIVITY.LOG", "a tag of the trial\r\n");
  dir.write("repo/examples/start/HOME/LOCALWRK/NOTES.TXT", "a copy for the sysop");
  fs::create_symlink("/dev/null", sample / "line.pty");

  const fs::path to = dir.path() / "copy";
  test::copySampleStart(to, repo);
  EXPECT_EQ(dir.read("copy/CDKEST.CFG"), "settings\r\n");
  EXPECT_EQ(dir.read("copy/NODE1/DOOR.SYS"), "COM1:\r\n");
  EXPECT_TRUE(fs::is_symlink(to / "dosdevices" / "c:"));
  EXPECT_EQ(fs::read_symlink(to / "dosdevices" / "c:"), "..");
  EXPECT_FALSE(fs::exists(to / "HOME" / "ACTIVITY.LOG"));
  EXPECT_FALSE(fs::exists(to / "HOME" / "LOCALWRK"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(to / "line.pty")));
  EXPECT_FALSE(fs::exists(to / "tracked.lst"));
}

// Without git (a tree unpacked from an archive) the folder comes whole.
TEST(SampleStartTest, WithoutGitTheFolderIsCopiedWhole) {
  test::TempDir dir;
  const fs::path repo = dir.path() / "unpacked";
  dir.write("unpacked/examples/start/CDKEST.CFG", "settings\r\n");
  dir.write("unpacked/examples/start/HOME/Help.txt", "help\r\n");
  test::copySampleStart(dir.path() / "copy", repo);
  EXPECT_EQ(dir.read("copy/CDKEST.CFG"), "settings\r\n");
  EXPECT_EQ(dir.read("copy/HOME/Help.txt"), "help\r\n");
}

// The repository's own sample holds what the scenario tests start from.
TEST(SampleStartTest, TheBundledSampleIsComplete) {
  test::TempDir dir;
  test::copySampleStart(dir.path() / "start");
  for (const char* name : {"DOOR.CFG", "CDKEST.CFG", "DOOR.SYS", "NODE1/DOOR.SYS", "HOME/Help.txt", "HOME/ZUP.BAT",
                           "HOME/DESC1/DIR", "CDS/DISC1/001A/MAZEGAME.ZIP"})
    EXPECT_TRUE(dir.exists(std::string("start/") + name)) << name;
  for (const char* link : {"dosdevices/c:", "dosdevices/d:", "dosdevices/com1"})
    EXPECT_TRUE(fs::is_symlink(dir.path() / "start" / link)) << link;
}

}  // namespace
}  // namespace kestamor
