// A caller on a telnet (TCP) connection downloads by Zmodem through the
// operator's ZUP.BAT (lrzsz's sz) and receives with rz behind a telnet
// client's byte layer: a file full of 0xFF bytes must arrive intact, and the
// call goes on after the transfer. The board hands the door the connection
// on standard input and output (dosdevices/com1 -> /dev/stdin).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/line_test_util.h"
#include "platform/line/telnet_filter.h"
#include "scenario/e2e_caller.h"
#include "scenario/real_door_harness.h"
#include "support/door_fixture.h"
#include "support/door_pauses.h"
#include "support/processes.h"
#include "support/sample_start.h"

namespace kestamor {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = KESTAMOR_SOURCE_DIR;
constexpr int kDeadlineMs = 30000;

// The caller's telnet client: the door on the far end of a TCP connection
// on the loopback, every byte from it decoded through telnet's layer into a
// transcript, every byte to it escaped.
class TelnetCaller {
 public:
  TelnetCaller() {
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      return;
    client_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(client_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
      board_ = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);
  }
  ~TelnetCaller() {
    if (door_ > 0) {
      ::kill(door_, SIGKILL);
      ::waitpid(door_, nullptr, 0);
    }
    for (int fd : {client_, board_, doorExit_})
      if (fd >= 0) ::close(fd);
  }
  TelnetCaller(const TelnetCaller&) = delete;
  TelnetCaller& operator=(const TelnetCaller&) = delete;

  bool connected() const { return client_ >= 0 && board_ >= 0; }

  // Starts the door in dir with the connection as its standard input and
  // output and no terminal, as a board does.
  void startDoor(const fs::path& dir, const fs::path& outputFile) {
    test::DoorEnvironment environment;  // the door's pauses short: every byte is kept
    char* argv[] = {const_cast<char*>(KESTAMOR_BINARY), const_cast<char*>("1"), nullptr};
    door_ = ::fork();
    if (door_ == 0) {
      ::setsid();
      int out = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(board_, 0);
      ::dup2(board_, 1);
      ::dup2(out, 2);
      if (::chdir(dir.c_str()) != 0) ::_exit(126);
      ::execve(KESTAMOR_BINARY, argv, environment.envp());
      ::_exit(127);
    }
    ::close(board_);
    board_ = -1;
    doorExit_ = static_cast<int>(::syscall(SYS_pidfd_open, door_, 0));
  }

  void type(const std::string& bytes) { test::writeAll(client_, telnetEscape(bytes)); }

  // Waits for marker after the point the last wait ended.
  bool waitFor(const std::string& marker, int deadlineMs = kDeadlineMs) {
    std::int64_t end = test::monoMs() + deadlineMs;
    for (;;) {
      std::size_t at = transcript_.find(marker, cursor_);
      if (at != std::string::npos) {
        cursor_ = at + marker.size();
        return true;
      }
      std::int64_t left = end - test::monoMs();
      if (left <= 0 || !readSome(static_cast<int>(left))) return false;
    }
  }

  // Runs rz in dir on a socket of its own, relayed to the connection
  // through telnet's layer both ways, as a telnet client with Zmodem does.
  // rz's exit status, or -1 when it did not end before the deadline.
  int runReceiver(const std::vector<std::string>& argv, const fs::path& dir, const fs::path& logFile,
                  int deadlineMs = 60000) {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return -1;
    pid_t rz = ::fork();
    if (rz == 0) {
      int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(sv[1], 0);
      ::dup2(sv[1], 1);
      ::dup2(log, 2);
      if (::chdir(dir.c_str()) != 0) ::_exit(126);
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    ::close(sv[1]);
    int rzExit = static_cast<int>(::syscall(SYS_pidfd_open, rz, 0));
    TelnetDecoder fromDoor;
    std::int64_t end = test::monoMs() + deadlineMs;
    int status = -1;
    char buf[65536];
    for (;;) {
      std::int64_t left = end - test::monoMs();
      if (left <= 0) break;
      pollfd p[3] = {{client_, POLLIN, 0}, {sv[0], POLLIN, 0}, {rzExit, POLLIN, 0}};
      if (::poll(p, 3, static_cast<int>(left)) < 0) continue;
      if (p[0].revents & POLLIN) {
        ssize_t n = ::read(client_, buf, sizeof buf);
        if (n <= 0) break;
        std::string data;
        fromDoor.decode(std::string_view(buf, static_cast<std::size_t>(n)), data);
        transcript_ += data;
        test::writeAll(sv[0], data);
      }
      if (p[1].revents & POLLIN) {
        ssize_t n = ::read(sv[0], buf, sizeof buf);
        if (n > 0) test::writeAll(client_, telnetEscape(std::string_view(buf, static_cast<std::size_t>(n))));
      }
      if (p[2].revents & POLLIN) {
        // rz's last bytes (its closing "OO") still go to the door.
        for (;;) {
          pollfd q{sv[0], POLLIN, 0};
          if (::poll(&q, 1, 0) <= 0) break;
          ssize_t n = ::read(sv[0], buf, sizeof buf);
          if (n <= 0) break;
          test::writeAll(client_, telnetEscape(std::string_view(buf, static_cast<std::size_t>(n))));
        }
        int ws = 0;
        ::waitpid(rz, &ws, 0);
        status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
        rz = -1;
        break;
      }
    }
    if (rz > 0) {
      ::kill(rz, SIGKILL);
      ::waitpid(rz, nullptr, 0);
    }
    ::close(sv[0]);
    if (rzExit >= 0) ::close(rzExit);
    cursor_ = transcript_.size();
    return status;
  }

  // The door's exit status once it has ended, or -1 after the deadline.
  int waitExit(int deadlineMs = kDeadlineMs) {
    std::int64_t end = test::monoMs() + deadlineMs;
    for (;;) {
      int status = 0;
      if (::waitpid(door_, &status, WNOHANG) == door_) {
        door_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::int64_t left = end - test::monoMs();
      if (left <= 0) return -1;
      if (!readSome(static_cast<int>(left))) {
        pollfd p{doorExit_, POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(0, end - test::monoMs())));
      }
    }
  }

  std::string shown() const { return test::rd::shown(transcript_); }

 private:
  bool readSome(int timeoutMs) {
    pollfd p[2] = {{client_, POLLIN, 0}, {doorExit_, POLLIN, 0}};
    if (::poll(p, 2, timeoutMs) <= 0) return false;
    if (!(p[0].revents & (POLLIN | POLLHUP))) return false;
    char buf[65536];
    ssize_t n = ::read(client_, buf, sizeof buf);
    if (n <= 0) return false;
    decoder_.decode(std::string_view(buf, static_cast<std::size_t>(n)), transcript_);
    return true;
  }

  int client_ = -1;
  int board_ = -1;
  pid_t door_ = -1;
  int doorExit_ = -1;
  TelnetDecoder decoder_;
  std::string transcript_;
  std::size_t cursor_ = 0;
};

TEST(TelnetZmodemTest, ZupBatSendsBytes0xFFIntactThroughTheTelnetLayer) {
  for (const char* p : {"sz", "rz"})
    ASSERT_TRUE(test::onPath(p)) << p << " (lrzsz) is not installed; scripts/setup.sh installs it";
  test::TempDir dir;
  const fs::path start = dir.path() / "start", received = dir.path() / "received";
  test::copySampleStart(start);
  fs::create_directories(received);
  fs::remove(start / "dosdevices" / "com1");
  fs::create_symlink("/dev/stdin", start / "dosdevices" / "com1");
  fs::copy_file(kSource / "examples" / "ZUP.BAT", start / "HOME" / "ZUP.BAT", fs::copy_options::overwrite_existing);
  // The tagged file: every byte value, 0xFF runs among them, as in a ZIP.
  std::string file;
  for (int i = 0; i < 40000; ++i) file.push_back(static_cast<char>(i % 7 == 0 ? 0xFF : (i * 37) & 0xFF));
  file += std::string(300, '\xFF');
  test::rd::writeFile(start / "CDS" / "DISC1" / "001A" / "README.TXT", file);

  TelnetCaller caller;
  ASSERT_TRUE(caller.connected());
  caller.startDoor(start, dir.path() / "door-output.txt");
  auto step = [&](const std::string& keys, const std::string& marker) {
    if (::testing::Test::HasFatalFailure()) return;
    caller.type(keys);
    ASSERT_TRUE(caller.waitFor(marker)) << "no \"" << test::rd::shown(marker) << "\" after \"" << keys << "\"\n"
                                        << caller.shown();
  };
  step("", "\x1b[21;23f\xB1\x1b[21;23f\x1b[1;37m");
  step("1\r", "[F]ind\x1b[23;27f");
  step("1\r", "README.TXT");
  step("TA\r", "has been tagged!");
  step("", "[Enter=Continue]");
  step("D", "[D]ownload Files");
  step("D", "download protocol:");
  step("Z", "Auto Log Off (y/n)");
  step("N", "\x1b[20;18f\x1b[0;35m");
  if (HasFatalFailure()) return;
  int rz = caller.runReceiver({"rz", "-y", "-vv"}, received, dir.path() / "receiver.txt");
  ASSERT_EQ(rz, 0) << test::rd::readFile(dir.path() / "receiver.txt") << caller.shown();
  EXPECT_TRUE(test::rd::readFile(received / "README.TXT") == file) << "the file arrived changed";
  // The relay ended with ZUP.BAT: the door has its line back.
  step("", "[F]ind\x1b[23;27f");
  step("M", "\x1b[21;23f\xB1\x1b[21;23f\x1b[1;37m");
  caller.type("Q");
  EXPECT_EQ(caller.waitExit(), 0);
  // Charged: the board's files-today counter went from 2 to 3.
  EXPECT_EQ(test::fileLine(start / "NODE1" / "DOOR.SYS", 47), "3");
  EXPECT_EQ(test::rd::readFile(start / "HOME" / "ERROR.LOG"), "");
}

}  // namespace
}  // namespace kestamor
