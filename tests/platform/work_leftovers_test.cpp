#include "platform/fs/work_leftovers.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/door_fixture.h"

namespace kestamor {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// What a killed call left: its noted copies (one replaced by a link out of
// the work directory), a decoder's folder, and what is not the door's.
TEST(WorkLeftoversTest, OnlyWhatTheDoorNotedAndItsDecoderFoldersGo) {
  TempDir t;
  t.write("WORK1/A.ZIP", "copy");
  t.write("WORK1/ZUP.BAT", "sz $3");
  t.write("WORK1/MINE.TXT", "the sysop's");
  t.write("OUTSIDE/PRECIOUS.DAT", "keep");
  t.write("WORK1/SUB/INNER.DAT", "a folder's");
  t.write("WORK1/.unpack-Ab3xYz/archive", "3 GB, say");
  t.write("WORK1/.unpack-long-name/x", "not the decoder's pattern");
  fs::create_directory_symlink("../OUTSIDE", t.path() / "WORK1" / "LINKDIR");
  fs::create_symlink("../OUTSIDE/PRECIOUS.DAT", t.path() / "WORK1" / "B.ZIP");
  fs::create_directory_symlink("../OUTSIDE", t.path() / "WORK1" / ".unpack-Lnk123");
  const std::string work = t.str() + "/WORK1";
  for (const char* name : {"A.ZIP", "B.ZIP", "ZUP.BAT", "GONE.ZIP", "SUB", "LINKDIR"})
    EXPECT_TRUE(noteWorkFile(work, name)) << name;
  // Names that are not bare are never noted, and skipped when the list was
  // written by someone else.
  for (const char* name : {"../OUTSIDE/PRECIOUS.DAT", "", ".", "..", "a\nb"}) EXPECT_FALSE(noteWorkFile(work, name));
  t.write("WORK1/.kestamor-work", t.read("WORK1/.kestamor-work") + "../OUTSIDE/PRECIOUS.DAT\n/etc/passwd\n\n..\n");

  std::vector<std::string> removed = sweepWorkFiles(work);
  std::sort(removed.begin(), removed.end());
  EXPECT_EQ(removed, (std::vector<std::string>{".unpack-Ab3xYz", "A.ZIP", "B.ZIP", "LINKDIR", "ZUP.BAT"}));
  for (const char* gone : {"WORK1/A.ZIP", "WORK1/B.ZIP", "WORK1/ZUP.BAT", "WORK1/.unpack-Ab3xYz", "WORK1/.kestamor-work"})
    EXPECT_FALSE(t.exists(gone)) << gone;
  EXPECT_FALSE(fs::exists(fs::symlink_status(t.path() / "WORK1" / "LINKDIR")));
  // What the links pointed to, the sysop's file and the folders stay.
  EXPECT_EQ(t.read("OUTSIDE/PRECIOUS.DAT"), "keep");
  EXPECT_EQ(t.read("WORK1/MINE.TXT"), "the sysop's");
  EXPECT_EQ(t.read("WORK1/SUB/INNER.DAT"), "a folder's");
  EXPECT_TRUE(t.exists("WORK1/.unpack-long-name/x"));
  EXPECT_TRUE(fs::is_symlink(t.path() / "WORK1" / ".unpack-Lnk123"));

  // A second sweep finds nothing to do.
  EXPECT_TRUE(sweepWorkFiles(work).empty());
}

TEST(WorkLeftoversTest, ADecoderFolderWithoutRightsStillGoes) {
  TempDir t;
  t.write("WORK1/.unpack-Qw12er/out/deep/member", "x");
  fs::permissions(t.path() / "WORK1" / ".unpack-Qw12er" / "out" / "deep", fs::perms::none);
  fs::permissions(t.path() / "WORK1" / ".unpack-Qw12er" / "out", fs::perms::none);
  EXPECT_EQ(sweepWorkFiles(t.str() + "/WORK1"), (std::vector<std::string>{".unpack-Qw12er"}));
  EXPECT_FALSE(t.exists("WORK1/.unpack-Qw12er"));
}

TEST(WorkLeftoversTest, AMissingDirectoryOrListIsNothingToDo) {
  TempDir t;
  EXPECT_TRUE(sweepWorkFiles(t.str() + "/NOWHERE").empty());
  EXPECT_TRUE(sweepWorkFiles("").empty());
  t.write("WORK1/A.ZIP", "not noted");
  EXPECT_TRUE(sweepWorkFiles(t.str() + "/WORK1").empty());
  EXPECT_TRUE(t.exists("WORK1/A.ZIP"));
}

}  // namespace
}  // namespace kestamor
