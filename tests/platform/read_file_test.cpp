// Opening files for reading through the file layer, and the work files the
// copy makes: nothing but a regular file is read, nothing ever waits on a
// FIFO or a device, and the copy never writes through a name it did not make.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "download/sender_file.h"
#include "platform/fs/dos_fs.h"
#include "platform/fs/text_file.h"
#include "support/door_fixture.h"

namespace kestamor {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Drive E is a disc with a file, a folder, a FIFO, a socket and a link to a
// device on it; WORK1 is the work directory on drive C.
class ReadFileTest : public ::testing::Test {
 protected:
  ReadFileTest() {
    fs::create_directories(start.path() / "dosdevices");
    fs::create_symlink(cd.path(), start.path() / "dosdevices" / "e:");
    fs::create_directories(start.path() / "WORK1");
    cd.write("005A/GAME.ZIP", "zip bytes");
    fs::create_directories(cd.path() / "005A" / "SUB");
    EXPECT_EQ(::mkfifo((cd.path() / "005A" / "PIPE.ZIP").c_str(), 0644), 0);
    fs::create_symlink("/dev/zero", cd.path() / "005A" / "ZERO.BIN");
    bindSocket(cd.path() / "005A" / "SOCK.ZIP");
    struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
    ::utimensat(AT_FDCWD, (cd.path() / "005A" / "GAME.ZIP").c_str(), times, 0);
    dfs.setProblemLog([this](const std::string& text) { told.push_back(text); });
  }
  ~ReadFileTest() override {
    if (sock >= 0) ::close(sock);
  }

  void bindSocket(const fs::path& where) {
    sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, where.c_str(), sizeof addr.sun_path - 1);
    EXPECT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << where;
  }

  TempDir start, cd, outside;
  DosFs dfs{start.str()};
  std::vector<std::string> told;
  int sock = -1;
};

// Each open runs in a child with an alarm, so an open that waits (on a FIFO
// with no writer, say) fails the test instead of hanging it.
template <class Fn>
void withinSeconds(int seconds, Fn&& fn) {
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::alarm(static_cast<unsigned>(seconds));
    ::_exit(fn() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the open waited (killed by signal " << WTERMSIG(status) << ")";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(ReadFileTest, OnlyARegularFileOpensAndTheRestAreToldOnce) {
  struct Case {
    const char* path;
    int code;
    int err;
    bool told;  // a line for ERROR.LOG: a sysop put something odd on the disc
  };
  const Case cases[] = {
      {"E:\\005A\\GAME.ZIP    ", dos::kOk, 0, false},
      {"e:\\005a\\game.zip", dos::kOk, 0, false},
      {"E:\\005A\\NOPE.ZIP", dos::kFileNotFound, ENOENT, false},
      {"E:\\NOPE\\GAME.ZIP", dos::kPathNotFound, ENOENT, false},
      {"G:\\005A\\GAME.ZIP", dos::kDriveNotReady, ENOMEDIUM, false},
      {"E:\\005A\\SUB", dos::kAccessDenied, EISDIR, false},
      {"E:\\005A\\PIPE.ZIP", dos::kAccessDenied, ENODEV, true},
      {"E:\\005A\\SOCK.ZIP", dos::kAccessDenied, ENODEV, true},
      {"E:\\005A\\ZERO.BIN", dos::kAccessDenied, ENODEV, true},
      {"", dos::kFileNotFound, ENOENT, false},
  };
  for (const Case& c : cases) {
    told.clear();
    std::unique_ptr<ReadFile> file;
    int err = -1;
    int code = dfs.openRead(c.path, &file, &err);
    EXPECT_EQ(code, c.code) << c.path;
    EXPECT_EQ(file != nullptr, c.code == dos::kOk) << c.path;
    EXPECT_EQ(err, c.err) << c.path;
    ASSERT_EQ(told.size(), c.told ? 1u : 0u) << c.path;
    if (c.told) {
      EXPECT_EQ(told[0], std::string("File ") + c.path + " is not a regular file");
    }
  }
}

TEST_F(ReadFileTest, AnOpenFileGivesItsSizeTimeAndPositionedReads) {
  std::unique_ptr<ReadFile> file;
  ASSERT_EQ(dfs.openRead("E:\\005A\\GAME.ZIP", &file), dos::kOk);
  EXPECT_EQ(file->size(), 9);
  EXPECT_EQ(file->modified().tv_sec, 1000000000);
  char buf[16] = {};
  EXPECT_EQ(file->readAt(buf, 5, 4), 5);
  EXPECT_EQ(std::string(buf, 5), "bytes");
  EXPECT_EQ(file->readAt(buf, 16, 7), 2);  // short only at the end
  EXPECT_EQ(file->readAt(buf, 16, 9), 0);
  EXPECT_EQ(file->readAt(buf, 16, 100), 0);
  EXPECT_EQ(file->lockShared(), 0);
}

TEST_F(ReadFileTest, NoReaderWaitsOnAFifoOrADevice) {
  for (const char* path : {"E:\\005A\\PIPE.ZIP", "E:\\005A\\ZERO.BIN"}) {
    withinSeconds(20, [&] { return dfs.copyFileKeepTime(path, "WORK1\\X") == dos::kAccessDenied; });
    withinSeconds(20, [&] {
      SenderFile f;
      return f.open(dfs, path) == SenderFile::OpenResult::missing;
    });
    withinSeconds(20, [&] {
      TextReader r;
      return r.open(dfs, path, true) == dos::kAccessDenied;
    });
    EXPECT_FALSE(start.exists("WORK1/X")) << path;
  }
}

// What an attacker may leave in the work directory under the name of the
// next copy: a link to a read-only file elsewhere, a link to a missing file,
// a hard link to a file elsewhere.
TEST_F(ReadFileTest, TheCopyReplacesWhatIsInTheWorkDirectoryAndNeverWritesThroughIt) {
  struct Case {
    const char* what;
    void (*plant)(const fs::path& at, const fs::path& victim);
  };
  const Case cases[] = {
      {"symbolic link", [](const fs::path& at, const fs::path& victim) { fs::create_symlink(victim, at); }},
      {"dangling link",
       [](const fs::path& at, const fs::path& victim) { fs::create_symlink(victim.string() + ".new", at); }},
      {"hard link", [](const fs::path& at, const fs::path& victim) { fs::create_hard_link(victim, at); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    outside.write("victim", "precious");
    const fs::path victim = outside.path() / "victim";
    ::chmod(victim.c_str(), 0444);
    const fs::path at = start.path() / "WORK1" / "GAME.ZIP";
    fs::remove(at);
    c.plant(at, victim);

    EXPECT_EQ(dfs.copyFileKeepTime("E:\\005A\\GAME.ZIP    ", "WORK1\\GAME.ZIP"), dos::kOk);
    dfs.setFileAttributes("WORK1\\GAME.ZIP", 0);

    EXPECT_EQ(outside.read("victim"), "precious");
    EXPECT_FALSE(fs::exists(outside.path() / "victim.new"));
    struct stat st {};
    ASSERT_EQ(::stat(victim.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    ASSERT_EQ(::lstat(at.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);  // the disc file's time
    EXPECT_EQ(start.read("WORK1/GAME.ZIP"), "zip bytes");
    fs::remove(at);
    fs::remove(victim);
  }
}

TEST_F(ReadFileTest, AttributesAreNeverSetThroughALink) {
  outside.write("victim", "precious");
  const fs::path victim = outside.path() / "victim";
  ::chmod(victim.c_str(), 0444);
  fs::create_symlink(victim, start.path() / "WORK1" / "LINK.ZIP");
  dfs.setFileAttributes("WORK1\\LINK.ZIP", 0);
  struct stat st {};
  ASSERT_EQ(::stat(victim.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);

  // A plain file in the work directory still gets its attributes.
  start.write("WORK1/PLAIN.ZIP", "x");
  ::chmod((start.path() / "WORK1" / "PLAIN.ZIP").c_str(), 0444);
  dfs.setFileAttributes("WORK1\\PLAIN.ZIP", 0);
  ASSERT_EQ(::stat((start.path() / "WORK1" / "PLAIN.ZIP").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  dfs.setFileAttributes("WORK1\\PLAIN.ZIP", 1);
  ASSERT_EQ(::stat((start.path() / "WORK1" / "PLAIN.ZIP").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
}

TEST_F(ReadFileTest, ListsADirectoryWithFilesAndFoldersOnly) {
  std::vector<DosFs::DirEntry> entries;
  ASSERT_EQ(dfs.listDirectory("E:\\005A", &entries), dos::kOk);
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name + (e.directory ? "/" : ""));
  EXPECT_EQ(names, (std::vector<std::string>{"GAME.ZIP", "SUB/"}));
  EXPECT_EQ(entries[0].size, 9);
  EXPECT_EQ(entries[0].modified.tv_sec, 1000000000);
  EXPECT_EQ(dfs.listDirectory("E:\\NOPE", &entries), dos::kPathNotFound);
  EXPECT_EQ(dfs.listDirectory("E:\\005A\\GAME.ZIP", &entries), dos::kPathNotFound);
  EXPECT_EQ(dfs.listDirectory("G:\\", &entries), dos::kDriveNotReady);
  EXPECT_TRUE(entries.empty());
}

// A Linux path read whole (a mounted disc's file, say) goes through the same
// open: at most the bytes asked for, and never a wait on a FIFO.
TEST_F(ReadFileTest, ALinuxFileIsReadThroughTheOneOpenUpToItsBound) {
  struct Case {
    const char* name;
    const char* file;
    std::size_t maxBytes;
    int err;
    const char* bytes;
  } cases[] = {
      {"whole", "GAME.ZIP", 100, 0, "zip bytes"},
      {"cut at the bound", "GAME.ZIP", 3, 0, "zip"},
      {"missing", "NONE.ZIP", 100, ENOENT, ""},
      {"a folder", "SUB", 100, EISDIR, ""},
      {"a FIFO", "PIPE.ZIP", 100, ENODEV, ""},
      {"a device", "ZERO.BIN", 100, ENODEV, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (cd.path() / "005A" / c.file).string();
    withinSeconds(30, [&] {
      std::string bytes = "old";
      return readLinuxFile(path, c.maxBytes, &bytes) == c.err && bytes == c.bytes;
    });
  }
}

}  // namespace
}  // namespace kestamor
