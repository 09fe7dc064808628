// The programs' own folders: scratch folders that go with everything in them
// (and nothing outside), and private folders no one else can slip things into.
#include "platform/fs/linux_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/fs/scratch_dir.h"
#include "support/door_fixture.h"

namespace kestamor {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

TEST(ScratchDirTest, IsPrivateAndGoesWithAllItHoldsButNothingItLinksTo) {
  TempDir parent, outside;
  outside.write("KEEP.TXT", "keep");
  std::string path;
  int err = 0;
  {
    ScratchDir scratch;
    ASSERT_TRUE(scratch.make(parent.str(), ".DESC1.new-", &err));
    path = scratch.path();
    EXPECT_EQ(fs::path(path).parent_path(), parent.path());
    EXPECT_EQ(fs::path(path).filename().string().rfind(".DESC1.new-", 0), 0u);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(scratch.makeFolder("SUB"), 0);
    std::FILE* f = std::fopen((path + "/SUB/F").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    ASSERT_EQ(scratch.makeLink("OUT", outside.str()), 0);
  }
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(outside.read("KEEP.TXT"), "keep");

  ScratchDir missing;
  EXPECT_FALSE(missing.make(parent.str() + "/MISSING", "x-", &err));
  EXPECT_EQ(err, ENOENT);
}

TEST(LinuxFilesTest, APrivateDirectoryIsTheUsersOwnAndWritableByNoOneElse) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;  // empty: not there yet
    bool accepted;
    const char* why;
  } cases[] = {
      {"missing: made 0700", nullptr, true, ""},
      {"own, 0700", [](const fs::path& p) { fs::create_directory(p); ::chmod(p.c_str(), 0700); }, true, ""},
      {"own, 0755", [](const fs::path& p) { fs::create_directory(p); ::chmod(p.c_str(), 0755); }, true, ""},
      {"group may write", [](const fs::path& p) { fs::create_directory(p); ::chmod(p.c_str(), 0770); }, false,
       "its group or others may write in it (mode 770)"},
      {"anyone may write", [](const fs::path& p) { fs::create_directory(p); ::chmod(p.c_str(), 01777); }, false,
       "its group or others may write in it (mode 777)"},
      {"a link to an own folder",
       [](const fs::path& p) {
         fs::create_directory(p.string() + ".real");
         fs::create_directory_symlink(p.string() + ".real", p);
       },
       false, "it is a symbolic link"},
      {"a file", [](const fs::path& p) { std::fclose(std::fopen(p.c_str(), "w")); }, false, "it is not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    const fs::path run = home.path() / "RUN";
    if (c.make) c.make(run);
    std::string why;
    EXPECT_EQ(makePrivateDirectory(run.string(), &why), c.accepted ? 0 : EPERM);
    EXPECT_EQ(why, c.why);
    if (c.accepted) {
      struct stat st {};
      ASSERT_EQ(::lstat(run.c_str(), &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode));
    }
  }
}

TEST(LinuxFilesTest, APrivateDirectoryOfAnotherUserIsRefused) {
  TempDir home;
  const fs::path run = home.path() / "RUN";
  fs::create_directory(run);
  ::chmod(run.c_str(), 0700);
  const uid_t other = ::geteuid() == 65534 ? 65533 : 65534;
  if (::chown(run.c_str(), other, static_cast<gid_t>(-1)) != 0)
    GTEST_SKIP() << "this user cannot give a folder to another user";
  std::string why;
  EXPECT_EQ(makePrivateDirectory(run.string(), &why), EPERM);
  EXPECT_EQ(why, "it belongs to user " + std::to_string(other) + ", not to this program's user " +
                     std::to_string(::geteuid()));
}

TEST(LinuxFilesTest, WhatIsAtAPathAndWhereItReallyIs) {
  TempDir dir;
  dir.write("REAL/F", "x");
  fs::create_directory_symlink(dir.path() / "REAL", dir.path() / "LINK");
  fs::create_symlink(dir.path() / "GONE", dir.path() / "DANGLING");
  struct Case {
    const char* name;
    bool exists, directory, regular;
  } cases[] = {
      {"REAL", true, true, false},     {"REAL/F", true, false, true},  {"LINK", true, true, false},
      {"LINK/F", true, false, true},   {"DANGLING", true, false, false}, {"NONE", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string p = dir.str() + "/" + c.name;
    EXPECT_EQ(pathExists(p), c.exists);
    EXPECT_EQ(isDirectory(p), c.directory);
    EXPECT_EQ(isRegularFile(p), c.regular);
  }
  int err = 0;
  EXPECT_EQ(realPath(dir.str() + "/LINK/../LINK/F", &err), fs::canonical(dir.path() / "REAL" / "F").string());
  EXPECT_EQ(realPath(dir.str() + "/DANGLING", &err), "");
  EXPECT_EQ(err, ENOENT);

  mode_t mask = ::umask(022);
  EXPECT_EQ(setModeLessUmask(dir.str() + "/REAL", 0777), 0);
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat((dir.str() + "/REAL").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
}

}  // namespace
}  // namespace kestamor
