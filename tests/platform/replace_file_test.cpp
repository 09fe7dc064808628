// Files replaced whole: the new bytes or the old file, never half of either,
// and no temporary file left behind whatever happens.
#include "platform/fs/replace_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/door_fixture.h"

namespace kestamor {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

std::vector<std::string> namesIn(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ReplaceFileTest, TheNewBytesTakeTheOldFilesPlaceAndItsPermissions) {
  TempDir dir;
  dir.write("DOOR.SYS", "old bytes, longer than the new");
  const std::string path = dir.str() + "/DOOR.SYS";
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  EXPECT_EQ(replaceFileContent(path, "new\r\n", {.lock = true}), 0);
  EXPECT_EQ(dir.read("DOOR.SYS"), "new\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(namesIn(dir), std::vector<std::string>{"DOOR.SYS"});

  // A file that is not there yet is made.
  EXPECT_EQ(replaceFileContent(dir.str() + "/NEW.MAP", "map"), 0);
  EXPECT_EQ(dir.read("NEW.MAP"), "map");
}

TEST(ReplaceFileTest, AStagedFileDroppedOrFailedLeavesTheOldFileAndNoTemporary) {
  TempDir dir;
  dir.write("MAP", "old");
  const std::string path = dir.str() + "/MAP";
  {
    std::unique_ptr<StagedFile> staged;
    ASSERT_EQ(StagedFile::create(path, {.suffix = ".new-"}, &staged), 0);
    staged->write("half of the new");
    EXPECT_EQ(fs::path(staged->tempPath()).parent_path(), dir.path());
  }
  EXPECT_EQ(dir.read("MAP"), "old");
  EXPECT_EQ(namesIn(dir), std::vector<std::string>{"MAP"});

  // A rename that fails (the target became a non-empty folder) keeps it all.
  fs::create_directories(dir.path() / "DIR" / "IN");
  EXPECT_EQ(replaceFileContent(dir.str() + "/DIR", "bytes"), EISDIR);
  EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"DIR", "MAP"}));

  // A temporary left by an earlier program of the same process number is no
  // obstacle, and none is written through a link of that name.
  TempDir outside;
  outside.write("VICTIM", "keep");
  fs::create_symlink(outside.path() / "VICTIM", path + ".kestamor-" + std::to_string(::getpid()));
  EXPECT_EQ(replaceFileContent(path, "new"), 0);
  EXPECT_EQ(dir.read("MAP"), "new");
  EXPECT_EQ(outside.read("VICTIM"), "keep");
}

// A new file written under a temporary name beside its place is renamed
// over the old one; one that is not there leaves the old file alone.
TEST(ReplaceFileTest, AFileWrittenBesideItsPlaceIsRenamedOverTheOldOne) {
  TempDir dir;
  dir.write("LIBRARY.IDX", "old");
  const std::string target = dir.str() + "/LIBRARY.IDX";
  const std::string temp = temporaryNameBeside(target);
  EXPECT_EQ(fs::path(temp).parent_path(), dir.path());
  EXPECT_EQ(replaceFile(temp, target), ENOENT);
  EXPECT_EQ(dir.read("LIBRARY.IDX"), "old");
  dir.write(fs::path(temp).filename().string(), "new");
  EXPECT_EQ(replaceFile(temp, target), 0);
  EXPECT_EQ(dir.read("LIBRARY.IDX"), "new");
  EXPECT_EQ(namesIn(dir), std::vector<std::string>{"LIBRARY.IDX"});
}

TEST(ReplaceFileTest, ALinkChainLeadsToTheFileItEndsAt) {
  TempDir dir;
  dir.write("REAL.SYS", "x");
  fs::create_symlink("REAL.SYS", dir.path() / "ONE");
  fs::create_symlink(dir.path() / "ONE", dir.path() / "TWO");
  fs::create_symlink("LOOP", dir.path() / "LOOP");
  int err = 0;
  EXPECT_EQ(linkChainEnd(dir.str() + "/TWO", &err), dir.str() + "/REAL.SYS");
  EXPECT_EQ(linkChainEnd(dir.str() + "/REAL.SYS", &err), dir.str() + "/REAL.SYS");
  EXPECT_EQ(err, 0);
  EXPECT_EQ(linkChainEnd(dir.str() + "/LOOP", &err), "");
  EXPECT_EQ(err, ELOOP);
}

}  // namespace
}  // namespace kestamor
