// A whole call from SyncTERM, the terminal most callers use today, in a real
// terminal (tmux): it calls the door behind a telnet port, the caller sees
// the CD menu, a file page and the download windows as the door draws them,
// and the files come down with SyncTERM's own YModem-G and YModem. The test
// reads the terminal's screen as text and types as the caller would.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "scenario/e2e_caller.h"
#include "scenario/real_door_harness.h"
#include "support/door_fixture.h"
#include "support/door_pauses.h"
#include "support/processes.h"
#include "support/real_peers.h"
#include "support/sample_start.h"
#include "support/tmux_pane.h"

namespace kestamor {
namespace {

namespace fs = std::filesystem;

// Generous: a marker comes within a second or two; this only bounds a call
// that went wrong, on a machine busy with other work.
constexpr int kScreenDeadlineSeconds = 60;

// The board's side: a telnet port on the loopback; the caller's connection
// is answered and the door started on a connection of its own to the board
// (on its standard input and output), as a board that stays between the
// two. The board passes every byte both ways as it comes and keeps what the
// door sends: a notice the door holds only for its pause (the pauses are
// short here) is looked for there, however briefly the caller saw it.
class TelnetBoard {
 public:
  TelnetBoard() { listener_ = loopbackListener(&port_); }
  ~TelnetBoard() {
    if (door_ > 0) {
      ::kill(door_, SIGKILL);
      ::waitpid(door_, nullptr, 0);
    }
    // Wakes both passes out of their reads.
    for (int fd : {caller_, board_})
      if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    for (std::thread* t : {&toDoor_, &toCaller_})
      if (t->joinable()) t->join();
    for (int fd : {listener_, doorExit_, caller_, board_})
      if (fd >= 0) ::close(fd);
  }
  TelnetBoard(const TelnetBoard&) = delete;
  TelnetBoard& operator=(const TelnetBoard&) = delete;

  int port() const { return port_; }

  // Takes the caller's connection (within the deadline) and starts the door
  // in dir, its pauses short; false when no caller came.
  bool answer(const fs::path& dir, const fs::path& outputFile, int deadlineMs) {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, deadlineMs) <= 0) return false;
    caller_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    int doorEnd = -1;
    if (caller_ < 0 || !connectOwnPair(&doorEnd)) return false;
    int out = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    test::DoorEnvironment environment;
    door_ = ::fork();
    if (door_ == 0) {
      ::setsid();
      ::dup2(doorEnd, 0);
      ::dup2(doorEnd, 1);
      ::dup2(out, 2);
      if (::chdir(dir.c_str()) != 0) ::_exit(126);
      ::execle(KESTAMOR_BINARY, KESTAMOR_BINARY, "1", static_cast<char*>(nullptr), environment.envp());
      ::_exit(127);
    }
    ::close(doorEnd);
    ::close(out);
    if (door_ <= 0) return false;
    doorExit_ = static_cast<int>(::syscall(SYS_pidfd_open, door_, 0));
    toDoor_ = std::thread([this] { pass(caller_, board_, false); });
    toCaller_ = std::thread([this] { pass(board_, caller_, true); });
    return true;
  }

  // Every byte the door has sent so far.
  std::string sent() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_;
  }
  // Waits (within the deadline) until the door has sent text at or after
  // byte from.
  bool sends(const std::string& text, std::size_t from, int deadlineMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return arrived_.wait_for(lock, std::chrono::milliseconds(deadlineMs),
                             [&] { return sent_.find(text, from) != std::string::npos; });
  }

  // The door's exit status once it has ended, or -1 after the deadline.
  int waitExit(int deadlineMs) {
    pollfd p{doorExit_, POLLIN, 0};
    if (door_ <= 0 || ::poll(&p, 1, deadlineMs) <= 0) return -1;
    int status = 0;
    if (::waitpid(door_, &status, 0) != door_) return -1;
    door_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  static int loopbackListener(int* port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 1) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      if (fd >= 0) ::close(fd);
      return -1;
    }
    *port = ntohs(addr.sin_port);
    return fd;
  }

  // The door's connection to the board: its end in *doorEnd, the board's in
  // board_. Neither end holds back small writes, so that bytes pass as soon
  // as they come.
  bool connectOwnPair(int* doorEnd) {
    int port = 0;
    int listener = loopbackListener(&port);
    if (listener < 0) return false;
    *doorEnd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (*doorEnd >= 0 && ::connect(*doorEnd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
      board_ = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);
    const int on = 1;
    for (int fd : {caller_, board_}) ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return *doorEnd >= 0 && board_ >= 0;
  }

  // One direction of the call, until its sender closes it (or the board
  // ends): what is read is written on at once, and kept when it is the
  // door's.
  void pass(int from, int to, bool keep) {
    char buffer[4096];
    for (;;) {
      ssize_t n = ::read(from, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      if (keep) {
        std::lock_guard<std::mutex> lock(mutex_);
        sent_.append(buffer, static_cast<std::size_t>(n));
        arrived_.notify_all();
      }
      if (!sendAll(to, buffer, static_cast<std::size_t>(n))) break;
    }
    ::shutdown(to, SHUT_WR);
  }

  static bool sendAll(int to, const char* bytes, std::size_t n) {
    while (n > 0) {
      ssize_t w = ::send(to, bytes, n, MSG_NOSIGNAL);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      bytes += w;
      n -= static_cast<std::size_t>(w);
    }
    return true;
  }

  int listener_ = -1;
  int port_ = 0;
  int caller_ = -1;  // SyncTERM's connection
  int board_ = -1;   // the board's end of the door's connection
  pid_t door_ = -1;
  int doorExit_ = -1;
  std::thread toDoor_, toCaller_;
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::string sent_;
};

class SyncTermCall : public ::testing::Test {
 protected:
  void SetUp() override {
    start = dir.path() / "start";
    home = dir.path() / "caller";
    downloads = home / "downloads";
    test::copySampleStart(start);
    fs::remove(start / "dosdevices" / "com1");
    fs::create_symlink("/dev/stdin", start / "dosdevices" / "com1");
    fs::create_directories(downloads);
    // README.TXT and NOTES.TXT, rewritten: every byte value in many blocks,
    // and a file that ends in a short block.
    for (std::size_t i = 0; i < 30000; ++i) readme.push_back(static_cast<char>((i * 37 + i / 256) & 0xFF));
    for (std::size_t i = 0; i < 1000; ++i) notes.push_back(static_cast<char>((i * 11 + 5) & 0xFF));
    dir.write("start/CDS/DISC1/001A/README.TXT", readme);
    dir.write("start/CDS/DISC1/001A/NOTES.TXT", notes);
    // The caller's own SyncTERM settings, none of the machine's: an empty
    // directory (with one, a call from the command line takes its download
    // folder from the desktop's, which XDG_DOWNLOAD_DIR names).
    dir.write("caller/syncterm.lst", "");
  }

  // SyncTERM's command line in the pane.
  std::string syncTermCommand(const std::string& program) const {
    const std::string h = home.string();
    return "cd '" + h + "' && exec env HOME='" + h + "' XDG_CONFIG_HOME='" + h + "/config' XDG_DATA_HOME='" + h +
           "/data' XDG_CACHE_HOME='" + h + "/cache' XDG_DOWNLOAD_DIR='" + downloads.string() +
           "' TERM=screen-256color '" + program + "' -b '" + h + "/syncterm.lst' -iC telnet://127.0.0.1:" +
           std::to_string(board.port()) + " 2>'" + h + "/stderr.txt'";
  }

  // Waits until the screen shows every one of texts with the cursor at
  // cursor ("row,column"; "" for anywhere): the door has drawn it all and
  // waits for a key. On a miss the failure shows the screen and the door's
  // own output.
  void expectScreen(const std::vector<std::string>& texts, const std::string& cursor, const std::string& context) {
    if (HasFatalFailure()) return;
    std::string screen, at;
    const bool shown = test::waitUntil(
        [&] {
          screen = pane.screen();
          for (const std::string& t : texts)
            if (screen.find(t) == std::string::npos) return false;
          at = pane.cursor();
          return cursor.empty() || at == cursor;
        },
        kScreenDeadlineSeconds, 50);
    if (shown) return;
    std::string missing;
    for (const std::string& t : texts)
      if (screen.find(t) == std::string::npos) missing += "\n  \"" + t + "\"";
    if (missing.empty()) missing = "\n  the cursor at " + cursor + " (it is at " + at + ")";
    FAIL() << context << ": the screen does not show" << missing << "\n--- screen ---\n"
           << screen << "\n--- door output ---\n"
           << test::readWholeFile(dir.path() / "door-output.txt") << "\n--- ERROR.LOG ---\n"
           << test::readWholeFile(start / "HOME" / "ERROR.LOG");
  }
  // Waits until the door has sent text on the line since byte from of what
  // it sent: a notice held only for the door's pause.
  void expectSent(const std::string& text, std::size_t from, const std::string& context) {
    if (HasFatalFailure()) return;
    if (board.sends(text, from, kScreenDeadlineSeconds * 1000)) return;
    FAIL() << context << ": the door did not send \"" << text << "\"\n--- what it sent last ---\n"
           << test::rd::shown(board.sent().substr(from)) << "\n--- screen ---\n"
           << pane.screen() << "\n--- door output ---\n"
           << test::readWholeFile(dir.path() / "door-output.txt");
  }
  void keys(const std::vector<std::string>& ks) {
    if (HasFatalFailure()) return;
    for (const std::string& k : ks) pane.keys(k);
  }

  // Directory 1 of the CD open: its file page.
  void openFilePage() {
    keys({"1", "Enter"});
    expectScreen({"A README.TXT        184 03-03-95 Read me first: how to use this disc",
                  "B NOTES.TXT         255 03-03-95 Notes for the sysop on the disc layout",
                  "[T]ag File   [V]iew File   [M]enu   [D]ownload   [Enter=Continue]"},
                 "23,2", "the file page");
  }

  // From the file page: tags A and B, opens the download window, picks the
  // door's protocol by its key and SyncTERM's by its place in its list; the
  // files arrive and the door is back at its directory list.
  void download(const std::string& key, const std::string& protocol) {
    for (const char* letter : {"A", "B"}) {
      keys({"T"});
      expectScreen({"Enter File Letter:"}, "23,31", "the tag prompt");
      const std::size_t mark = board.sent().size();
      keys({letter, "Enter"});
      expectSent("has been tagged!", mark, std::string("tagging ") + letter);
      expectScreen({"[T]ag File   [V]iew File   [M]enu   [D]ownload   [Enter=Continue]"}, "23,66",
                   "the action line again");
    }
    keys({"D"});
    expectScreen({"              \xe2\x94\x82 Files Tagged: 2                                \xe2\x94\x82",
                  "              \xe2\x94\x82 Bytes Tagged: 439                              \xe2\x94\x82",
                  "              \xe2\x94\x82 [D]ownload Files     [C]lear Tagged     [M]ain \xe2\x94\x82"},
                 "21,65", "the File Statistics window");
    keys({"D"});
    expectScreen({"              \xe2\x94\x8c\xe2\x94\x80Transfer Protocols\xe2\x94\x80",
                  "              \xe2\x94\x82  Please select a download protocol:            \xe2\x94\x82",
                  "              \xe2\x94\x82  [X]modem 1k                                   \xe2\x94\x82",
                  "              \xe2\x94\x82  [Y]modem batch                                \xe2\x94\x82",
                  "              \xe2\x94\x82  [G]Ymodem-G batch                             \xe2\x94\x82",
                  "              \xe2\x94\x82  [Z]modem batch                                \xe2\x94\x82"},
                 "20,33", "the Transfer Protocols window");
    keys({key});
    expectScreen({"Auto Log Off (y/n)"}, "20,36", "the log-off question");
    keys({"N"});
    expectScreen({"              \xe2\x94\x82  Ready to Transmit!                            \xe2\x94\x82"}, "20,18",
                 "the door ready to send");
    // The caller's side: SyncTERM's online menu, its fifth entry
    // (Download), then the protocol, each list counted from its top.
    keys({"C-s"});
    expectScreen({"SyncTERM Online Menu"}, "", "SyncTERM's online menu");
    keys({"Home", "Down", "Down", "Down", "Down", "Enter"});
    expectScreen({"Download Protocol", "YMODEM-g"}, "", "SyncTERM's protocol list");
    keys({"Home"});
    keys(std::vector<std::string>(protocol == "YMODEM-g" ? 1 : 2, "Down"));
    keys({"Enter"});
    expectScreen({protocol + " Download", "Successful", "Hit any key"}, "", "SyncTERM's " + protocol + " download");
    if (HasFatalFailure()) return;
    EXPECT_TRUE(test::readWholeFile(downloads / "README.TXT") == readme) << protocol << ": README.TXT arrived changed";
    EXPECT_TRUE(test::readWholeFile(downloads / "NOTES.TXT") == notes) << protocol << ": NOTES.TXT arrived changed";
    fs::remove(downloads / "README.TXT");
    fs::remove(downloads / "NOTES.TXT");
    keys({"Space"});
    expectScreen({"[F]ind"}, "23,27", "the directory list after the " + protocol + " download");
  }

  test::TempDir dir;
  fs::path start, home, downloads;
  std::string readme, notes;
  TelnetBoard board;
  test::TmuxPane pane;
};

TEST_F(SyncTermCall, RendersTheDoorAndDownloadsWithItsOwnYmodemGAndYmodem) {
  KESTAMOR_REAL_PEER(syncterm, "syncterm");
  ASSERT_TRUE(pane.available()) << "tmux is not installed; scripts/setup.sh installs it";
  ASSERT_GT(board.port(), 0);
  ASSERT_TRUE(pane.start(syncTermCommand(syncterm.path), 80, 25));
  ASSERT_TRUE(board.answer(start, dir.path() / "door-output.txt", kScreenDeadlineSeconds * 1000))
      << "SyncTERM did not call:\n"
      << pane.screen() << test::readWholeFile(home / "stderr.txt");

  expectScreen({"                        Please Select a CD to view!",
                "     \xe2\x95\x91  1. Sample Shareware Disc             \xe2\x95\x93\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x90   "
                "\xe2\x94\x82                  \xe2\x94\x82",
                "     Enter CD number: \xe2\x96\x92 Then press ENTER"},
               "21,23", "the CD menu");
  keys({"1", "Enter"});
  expectScreen({"  Sample Shareware Disc", "     1  Text files and a game", "[F]ind"}, "23,27", "the directory list");
  openFilePage();
  download("G", "YMODEM-g");
  openFilePage();
  download("Y", "YMODEM");
  if (HasFatalFailure()) return;

  keys({"M"});
  expectScreen({"Enter CD number:"}, "21,23", "the CD menu after the downloads");
  keys({"Q"});
  EXPECT_EQ(board.waitExit(kScreenDeadlineSeconds * 1000), 0);
  // Both batches charged: four files more (lines 47 and 29 from 2 and 40),
  // the catalogue's 439 bytes twice (line 49 from 900).
  const fs::path doorSys = start / "NODE1" / "DOOR.SYS";
  EXPECT_EQ(test::fileLine(doorSys, 47), "6");
  EXPECT_EQ(test::fileLine(doorSys, 29), "44");
  EXPECT_EQ(test::fileLine(doorSys, 49), "902");
  EXPECT_EQ(test::readWholeFile(start / "HOME" / "ERROR.LOG"), "");
}

}  // namespace
}  // namespace kestamor
