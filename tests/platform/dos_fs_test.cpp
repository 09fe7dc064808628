/*
 * Runs DosFs against real temporary directories, with symbolic links under dosdevices standing for
 * DOS drives. The fixture lays out the files and links first, then a test builds its own DosFs on
 * the start directory, so the current drive and the per-drive directories begin afresh. Tests pass
 * DOS-style paths in and compare the answer with a host path, a bool or a dos:: code, where 0
 * means success. Tests that change something also look at the host files directly, not through
 * DosFs. The colour display and relative start directory tests at the end work without the
 * fixture.
 */
#include "platform/fs/dos_fs.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/door_fixture.h"
#include "platform/os/host_probe.h"

namespace kestamor {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A start directory with drive E on a "disc" of its own (link named in small
// letters), drive F linked in capitals, drive G's disc not mounted, no link
// for H and none for C.
class DosFsTest : public ::testing::Test {
 protected:
  DosFsTest() {
    fs::create_directories(start.path() / "dosdevices");
    fs::create_symlink(cd.path(), start.path() / "dosdevices" / "e:");
    fs::create_symlink(other.path(), start.path() / "dosdevices" / "F:");
    // The target is not created, so this link dangles. G thus has a link without a disc, while H
    // has no link at all; the tests expect kDriveNotReady for both.
    fs::create_symlink(start.path() / "not-mounted", start.path() / "dosdevices" / "g:");
    cd.write("005A/GAME.ZIP", "zip");
    cd.write("docs/readme.txt", "lower");
    // Raw ISO 9660 names carry a version suffix, and a name without an extension keeps its dot.
    // The tests ask for FILE.TXT and README and expect these two files to be found.
    cd.write("ISO/FILE.TXT;1", "iso");
    cd.write("ISO/README.;1", "iso");
    // Two names that differ only in case, so the temporary directory must be on a case-sensitive
    // file system. Otherwise the second write would land in the first file.
    cd.write("TWIN/Game.zip", "a");
    cd.write("TWIN/GAME.ZIP", "b");
    start.write("DOOR.SYS", "drop");
    start.write("desc1/DIR1", "list");
  }
  // S and E build the expected host paths under the start directory and under drive E's disc. An
  // empty argument gives the root without a trailing slash, which is the form resolve returns for
  // "E:\".
  std::string S(const std::string& rel = "") const { return rel.empty() ? start.str() : start.str() + "/" + rel; }
  std::string E(const std::string& rel = "") const { return rel.empty() ? cd.str() : cd.str() + "/" + rel; }

  TempDir start, cd, other;
};

TEST_F(DosFsTest, ResolvesDosPathsThroughTheDriveLinks) {
  DosFs dfs(start.str());
  struct Case {
    std::string path;
    std::string expected;  // empty: expect the code
    int code;
  };
  // Components are looked up from left to right, so NOPE\.. fails at NOPE and is not cancelled out
  // as text. A missing last component is accepted, since it may be a file about to be created. The
  // path with an embedded NUL is given its length, 19, because a plain literal would stop at the
  // NUL; the 16 characters before it are the name that counts.
  const Case cases[] = {
      {"E:\\005A\\GAME.ZIP    ", E("005A/GAME.ZIP"), 0},
      {"e:/005a/game.zip", E("005A/GAME.ZIP"), 0},
      {"E:\\DOCS\\README.TXT", E("docs/readme.txt"), 0},
      {"E:\\ISO\\FILE.TXT", E("ISO/FILE.TXT;1"), 0},
      {"E:\\ISO\\README", E("ISO/README.;1"), 0},
      {"E:\\TWIN\\Game.zip", E("TWIN/Game.zip"), 0},   // exact match first
      {"E:\\TWIN\\game.Zip", E("TWIN/GAME.ZIP"), 0},   // then the same name in any case
      {"E:\\005A   \\GAME.ZIP", E("005A/GAME.ZIP"), 0},  // blanks of every component
      {"E:\\005A\\.\\GAME.ZIP", E("005A/GAME.ZIP"), 0},
      {"E:\\005A\\..\\005A\\GAME.ZIP", E("005A/GAME.ZIP"), 0},
      {"E:\\..\\..\\005A\\GAME.ZIP", E("005A/GAME.ZIP"), 0},  // never above the disc's root
      {"E:\\", E(), 0},
      {"E:", E(), 0},
      {"E:005A", E("005A"), 0},
      {"E:\\005A\\NEW.TXT", E("005A/NEW.TXT"), 0},  // a new file is named as typed
      {std::string("E:\\005A\\GAME.ZIP\0\\x", 19), E("005A/GAME.ZIP"), 0},
      {"F:\\X", other.str() + "/X", 0},
      {"f:\\X", other.str() + "/X", 0},
      {"G:\\X", "", dos::kDriveNotReady},  // the disc is not mounted
      {"H:\\X", "", dos::kDriveNotReady},  // no such drive
      {"E:\\NOPE\\X", "", dos::kPathNotFound},
      {"E:\\NOPE\\..\\005A", "", dos::kPathNotFound},
      {"E:\\005A\\GAME.ZIP\\X", "", dos::kPathNotFound},
      {"DOOR.SYS", S("DOOR.SYS"), 0},
      {"door.sys", S("DOOR.SYS"), 0},
      {"\\DOOR.SYS", S("DOOR.SYS"), 0},  // drive C without a link: the start directory
      {"C:\\DOOR.SYS", S("DOOR.SYS"), 0},
      {"\\ERROR.LOG", S("ERROR.LOG"), 0},
      {S() + "\\DESC1\\DIR1", S("desc1/DIR1"), 0},  // a Linux home directory joined the DOS way
      {S("desc1/DIR1"), S("desc1/DIR1"), 0},
      {"/", "/", 0},
  };
  for (const Case& c : cases) {
    // A value the table does not expect, so a successful resolve has to store 0 itself to pass.
    int code = -99;
    std::string got = dfs.resolve(c.path, &code);
    EXPECT_EQ(got, c.expected) << c.path;
    EXPECT_EQ(code, c.code) << c.path;
  }
}

TEST_F(DosFsTest, RootedPathsUseDriveCsLinkWhenThereIsOne) {
  TempDir root;
  root.write("DATA/USERINFO.DAT", "x");
  // The link has to be in place before DosFs is built below, as with the links the fixture makes.
  fs::create_symlink(root.path(), start.path() / "dosdevices" / "c:");
  DosFs dfs(start.str());
  EXPECT_EQ(dfs.resolve("\\ERROR.LOG"), root.str() + "/ERROR.LOG");
  EXPECT_EQ(dfs.resolve("\\data\\userinfo.dat"), root.str() + "/DATA/USERINFO.DAT");
  // The current directory of C is still the start directory.
  EXPECT_EQ(dfs.resolve("DOOR.SYS"), S("DOOR.SYS"));
  EXPECT_EQ(dfs.currentDriveLetter(), 'C');
}

TEST_F(DosFsTest, ChangeDirectoryMovesTheNamedDrivesDirectoryOnly) {
  DosFs dfs(start.str());
  ASSERT_EQ(dfs.changeDirectory("desc1"), 0);
  EXPECT_EQ(dfs.currentDir(), S("desc1"));
  EXPECT_EQ(dfs.resolve("DIR1"), S("desc1/DIR1"));
  EXPECT_EQ(dfs.resolve("..\\DOOR.SYS"), S("DOOR.SYS"));

  // Another drive's directory changes, the current drive does not.
  ASSERT_EQ(dfs.changeDirectory("E:\\005A"), 0);
  EXPECT_EQ(dfs.currentDriveLetter(), 'C');
  EXPECT_EQ(dfs.currentDir(), S("desc1"));
  // No backslash after the colon: the path starts from E's own directory, now 005A. The next path
  // is rooted, so it ignores that directory and finds docs at the top of the disc.
  EXPECT_EQ(dfs.resolve("E:GAME.ZIP"), E("005A/GAME.ZIP"));
  EXPECT_EQ(dfs.resolve("E:\\DOCS"), E("docs"));

  ASSERT_EQ(dfs.selectDrive('e'), 0);
  EXPECT_EQ(dfs.currentDriveLetter(), 'E');
  EXPECT_EQ(dfs.currentDir(), E("005A"));
  EXPECT_EQ(dfs.resolve("GAME.ZIP"), E("005A/GAME.ZIP"));
  EXPECT_EQ(dfs.resolve("\\ISO"), E("ISO"));

  // H is a proper letter without a disc, '1' is no drive letter at all, hence two different codes.
  // Neither attempt may move the current drive away from E.
  EXPECT_EQ(dfs.selectDrive('H'), dos::kDriveNotReady);
  EXPECT_EQ(dfs.selectDrive('1'), dos::kInvalidDrive);
  EXPECT_EQ(dfs.currentDriveLetter(), 'E');

  ASSERT_EQ(dfs.selectDrive('C'), 0);
  EXPECT_EQ(dfs.currentDir(), S("desc1"));  // C kept its directory

  // A Linux path changes the current drive's directory.
  ASSERT_EQ(dfs.changeDirectory(other.str()), 0);
  EXPECT_EQ(dfs.currentDir(), other.str());
}

TEST_F(DosFsTest, ChangeDirectoryFailuresLeaveEverythingAsItWas) {
  DosFs dfs(start.str());
  struct Case {
    std::string path;
    int code;
  };
  const Case cases[] = {
      {"", dos::kPathNotFound},
      {"NOPE", dos::kPathNotFound},
      {"DOOR.SYS", dos::kPathNotFound},  // a file is no directory
      {"E:\\NOPE\\DEEPER", dos::kPathNotFound},
      {"H:\\", dos::kDriveNotReady},
      {"G:\\", dos::kDriveNotReady},
  };
  // One DosFs serves the whole table, so a failed change that left something behind would also
  // show in later rows.
  for (const Case& c : cases) {
    EXPECT_EQ(dfs.changeDirectory(c.path), c.code) << c.path;
    EXPECT_EQ(dfs.currentDir(), S()) << c.path;
  }
  // E is still at its root after the failed E:\NOPE\DEEPER. No GAME.ZIP lies there, but resolve
  // names a new file all the same, which reveals the directory it started from.
  EXPECT_EQ(dfs.resolve("E:GAME.ZIP"), E("GAME.ZIP"));
}

TEST_F(DosFsTest, DirectoryExistsAnswersWithoutMovingAnyDrive) {
  DosFs dfs(start.str());
  // E is moved off its root first. README.TXT is found only from docs, so the last check in the
  // loop fails if a query resets or moves E's directory.
  ASSERT_EQ(dfs.changeDirectory("E:\\DOCS"), 0);
  struct Case {
    std::string path;
    bool exists;
  };
  const Case cases[] = {
      {"E:\\005A", true}, {"e:\\005a   ", true}, {"E:\\", true},       {"E:", true},
      {"desc1", true},    {"E:\\005A\\GAME.ZIP", false},               {"E:\\NOPE", false},
      {"H:\\", false},    {"G:\\", false},       {"", false},          {S("desc1"), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dfs.directoryExists(c.path), c.exists) << c.path;
    EXPECT_EQ(dfs.currentDriveLetter(), 'C');
    EXPECT_EQ(dfs.currentDir(), S());
    EXPECT_EQ(dfs.resolve("E:README.TXT"), E("docs/readme.txt"));
  }
}

TEST_F(DosFsTest, FileExistsMatchesFilesAndPatternsButNeverDirectories) {
  DosFs dfs(start.str());
  struct Case {
    std::string name;
    bool exists;
  };
  // A question mark stands for at most one character: GAME.Z?P fits GAME.ZIP, but GAME.Z? leaves
  // the P over. The root of E holds nothing but directories, so *.* finds no file there. Version
  // suffixes are left out of the match, which lets *.TXT find FILE.TXT;1.
  const Case cases[] = {
      {"E:\\005A\\GAME.ZIP    ", true},
      {"e:\\005a\\game.zip", true},
      {"E:\\005A\\*.ZIP", true},
      {"E:\\005A\\*.zip", true},
      {"E:\\005A\\*.ARJ", false},
      {"E:\\005A\\GAME.Z?P", true},
      {"E:\\005A\\GAME.Z?", false},
      {"E:\\005A\\G*", true},
      {"E:\\005A\\*.*", true},
      {"E:\\005A\\*", true},
      {"E:\\005A", false},        // a directory
      {"E:\\0*", false},          // only directories match
      {"E:\\*.*", false},
      {"E:\\ISO\\FILE.TXT", true},  // a disc mounted without name mapping
      {"E:\\ISO\\*.TXT", true},
      {"E:\\ISO\\README", true},
      {"E:\\ISO\\README.*", true},
      {"E:\\NOPE\\*.ZIP", false},
      {"H:\\GAME.ZIP", false},
      {"G:\\*.*", false},
      {"DOOR.SYS", true},
      {"D*.SYS", true},
      {"E:GAME.ZIP", false},      // E's current directory is its root
      {"", false},
      {"E:\\005A\\", false},
  };
  for (const Case& c : cases) EXPECT_EQ(dfs.fileExists(c.name), c.exists) << c.name;
}

TEST_F(DosFsTest, DeleteFileReportsWhatWasMissing) {
  DosFs dfs(start.str());
  start.write("WORK1/FOO.ZIP", "x");
  EXPECT_EQ(dfs.deleteFile("work1\\foo.zip"), 0);
  EXPECT_FALSE(start.exists("WORK1/FOO.ZIP"));
  // The same name again: WORK1 still exists, so the file is what is missing. On the next line the
  // directory is missing, which gives the path code instead.
  EXPECT_EQ(dfs.deleteFile("WORK1\\FOO.ZIP"), dos::kFileNotFound);
  EXPECT_EQ(dfs.deleteFile("NOPE\\FOO.ZIP"), dos::kPathNotFound);
  EXPECT_EQ(dfs.deleteFile("WORK1"), dos::kAccessDenied);
  EXPECT_TRUE(fs::is_directory(start.path() / "WORK1"));
  EXPECT_EQ(dfs.deleteFile("H:\\FOO.ZIP"), dos::kDriveNotReady);
  // An empty name counts as a missing file here, whereas changeDirectory reports an empty path as
  // kPathNotFound.
  EXPECT_EQ(dfs.deleteFile(""), dos::kFileNotFound);
}

TEST_F(DosFsTest, SetFileAttributesZeroMakesAPlainWritableFile) {
  DosFs dfs(start.str());
  start.write("WORK1/GAME.ZIP", "x");
  std::string path = S("WORK1/GAME.ZIP");
  ::chmod(path.c_str(), 0444);
  dfs.setFileAttributes("WORK1\\GAME.ZIP", 0);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IWUSR);
  dfs.setFileAttributes("WORK1\\GAME.ZIP", 1);
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask covers the write bits of owner, group and others; attribute 1, read-only, must clear
  // all three.
  EXPECT_EQ(st.st_mode & 0222, 0u);
  dfs.setFileAttributes("WORK1\\NOPE.ZIP", 0);  // nothing to do, nothing thrown
}

// --- copyFileKeepTime ---

std::string bytesOfSize(std::size_t n) {
  std::string s(n, '\0');
  // The i / 251 term keeps the pattern from repeating every 256 bytes. Byte 0 is 0, byte 256 is
  // (1792 + 1) & 0xFF = 1 and byte 4096 is (28672 + 16) & 0xFF = 16, so a block copied twice,
  // skipped or swapped shows up in the comparison.
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return s;
}

void setMtime(const std::string& path, time_t secs, long nsec) {
  struct timespec t[2];
  t[0] = {secs, nsec};
  t[1] = {secs, nsec};
  // utimensat takes the access time first and the modification time second. A failed ASSERT
  // returns from this helper only; the calling test is marked as failed but runs on.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), t, 0), 0);
}

struct timespec mtimeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mtim;
}

TEST_F(DosFsTest, CopyKeepsContentsAndModificationTime) {
  DosFs dfs(start.str());
  fs::create_directories(start.path() / "WORK1");
  // The sizes cover an empty file, a single byte, both sides of 4096, a whole multiple of it and a
  // large odd length. From the second round on, the copy also replaces the one from the round
  // before. The source is made writable again at the end of the loop so that the next round can
  // rewrite it.
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4095}, std::size_t{4096}, std::size_t{8192},
                           std::size_t{100001}}) {
    cd.write("005A/DATA.BIN", bytesOfSize(size));
    // The time is set after the contents, since writing would renew it. The nanoseconds are
    // checked too, so a copy that kept whole seconds only would fail.
    setMtime(E("005A/DATA.BIN"), 994075200, 123456789);
    ::chmod(E("005A/DATA.BIN").c_str(), 0444);  // a file on a CD is read-only
    ASSERT_EQ(dfs.copyFileKeepTime("E:\\005A\\DATA.BIN    ", "WORK1\\DATA.BIN"), 0) << size;
    EXPECT_EQ(start.read("WORK1/DATA.BIN"), bytesOfSize(size)) << size;
    struct timespec t = mtimeOf(S("WORK1/DATA.BIN"));
    EXPECT_EQ(t.tv_sec, 994075200) << size;
    EXPECT_EQ(t.tv_nsec, 123456789) << size;
    ::chmod(E("005A/DATA.BIN").c_str(), 0644);
  }
}

TEST_F(DosFsTest, CopyFailuresGiveTheirCodes) {
  DosFs dfs(start.str());
  fs::create_directories(start.path() / "WORK1");
  struct Case {
    std::string from, to;
    int code;
  };
  // With both names empty the source is reported, so it is checked first. Most rows spoil one side
  // only, which ties the code to that side.
  const Case cases[] = {
      {"", "WORK1\\X", dos::kEmptySource},
      {"", "", dos::kEmptySource},
      {"E:\\005A\\GAME.ZIP", "", dos::kEmptyDestination},
      {"E:\\005A\\NOPE.ZIP", "WORK1\\X", dos::kFileNotFound},
      {"E:\\NOPE\\GAME.ZIP", "WORK1\\X", dos::kPathNotFound},
      {"G:\\005A\\GAME.ZIP", "WORK1\\X", dos::kDriveNotReady},  // an empty CD drive
      {"H:\\GAME.ZIP", "WORK1\\X", dos::kDriveNotReady},
      {"E:\\005A\\GAME.ZIP", "NOPE\\X", dos::kPathNotFound},
      {"E:\\005A", "WORK1\\X", dos::kAccessDenied},             // a directory
      {"E:\\005A\\GAME.ZIP", "WORK1", dos::kAccessDenied},
      {"E:\\005A\\GAME.ZIP", "e:\\005a\\game.zip", dos::kAccessDenied},  // onto itself
      // A device is never a copy's destination (and never removed to make
      // room for one); a full disk is the test below.
      {"E:\\005A\\GAME.ZIP", "/dev/full", dos::kAccessDenied},
  };
  for (const Case& c : cases) EXPECT_EQ(dfs.copyFileKeepTime(c.from, c.to), c.code) << c.from << " -> " << c.to;
  // In the rows that name WORK1\X the source is at fault, so the destination must not have been
  // created.
  EXPECT_FALSE(start.exists("WORK1/X"));
  EXPECT_EQ(cd.read("005A/GAME.ZIP"), "zip");  // a copy onto itself must not empty it
}

TEST_F(DosFsTest, CopyToAFullDiskGivesMinusOneAndLeavesThePartialFile) {
  // The disk is "full" after 10000 bytes: a file-size limit makes the kernel
  // take no more, just as a full file system would. Run in a child so the
  // limit stays there.
  cd.write("005A/BIG.BIN", bytesOfSize(50000));
  fs::create_directories(start.path() / "WORK1");
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Going over the limit raises SIGXFSZ, which would kill the child by default. With the signal
    // ignored, the write fails with an error that the copy can report.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim {10000, 10000};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    DosFs dfs(start.str());
    // The child hands its verdict back as its exit status and leaves through _exit, so it runs
    // neither the fixture's destructors nor the remaining tests.
    int code = dfs.copyFileKeepTime("E:\\005A\\BIG.BIN", "WORK1\\BIG.BIN");
    ::_exit(code == dos::kShortWrite ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // A child killed by a signal has no exit status to read, so a normal exit is established first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the copy did not report -1";
  ASSERT_TRUE(start.exists("WORK1/BIG.BIN"));
  EXPECT_EQ(start.read("WORK1/BIG.BIN"), bytesOfSize(50000).substr(0, 10000));
}

TEST_F(DosFsTest, CopyReplacesAnOlderCopy) {
  DosFs dfs(start.str());
  // 24 bytes against the 3 of the new file: overwriting in place without truncating would leave
  // the old tail behind.
  start.write("WORK1/GAME.ZIP", "an older and longer copy");
  ASSERT_EQ(dfs.copyFileKeepTime("E:\\005A\\GAME.ZIP", "WORK1\\GAME.ZIP"), 0);
  EXPECT_EQ(start.read("WORK1/GAME.ZIP"), "zip");
}

TEST(ColourDisplayTest, ColourUnlessTheEnvironmentSaysMonochrome) {
  struct Case {
    const char* term;
    const char* mono;
    const char* noColor;
    bool colour;
  };
  // A null pointer stands for an unset variable. A mono of "0" and an empty noColor count as not
  // set, while "1" in either overrides a colour terminal. Among terminal names, vt100 is
  // monochrome but vt100-color is not, and the endings -m and -mono turn colour off.
  const Case cases[] = {
      {"xterm-256color", nullptr, nullptr, true}, {"linux", nullptr, nullptr, true},
      {nullptr, nullptr, nullptr, true},          {"screen", "0", "", true},
      {"xterm", "1", nullptr, false},             {"xterm", nullptr, "1", false},
      {"dumb", nullptr, nullptr, false},          {"vt100", nullptr, nullptr, false},
      {"vt220", nullptr, nullptr, false},         {"linux-m", nullptr, nullptr, false},
      {"xterm-mono", nullptr, nullptr, false},    {"vt100-color", nullptr, nullptr, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(colourDisplayFor(c.term, c.mono, c.noColor), c.colour)
        << (c.term ? c.term : "(unset)") << " / " << (c.mono ? c.mono : "(unset)");
}

}  // namespace
}  // namespace kestamor

namespace kestamor {
namespace {

TEST(DosFsStartTest, ARelativeStartDirectoryIsTakenFromTheProcesssDirectory) {
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  DosFs here("");
  EXPECT_EQ(here.startDir(), std::string(cwd));
  EXPECT_EQ(here.currentDir(), std::string(cwd));
  // The trailing slash is dropped and the name is joined to the process's directory. The test does
  // not create sub, so the path is formed without the directory having to exist.
  DosFs below("sub/");
  EXPECT_EQ(below.startDir(), std::string(cwd) + "/sub");
}

}  // namespace
}  // namespace kestamor
