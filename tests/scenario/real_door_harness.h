#pragma once
// The built door as a board runs it: its own start directory (a copy of the
// sample one), its caller on a pty behind dosdevices/com1, the sysop's
// console on a second pty that is its controlling terminal. Everything the
// door sends is kept as a transcript for failure messages; every wait is a
// poll(2) with a deadline, never a sleep.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/line_test_util.h"
#include "support/door_fixture.h"
#include "support/door_pauses.h"
#include "support/sample_start.h"

namespace kestamor::test {

namespace rd {

namespace fs = std::filesystem;

// Orphans of the door (a ZUP.BAT's programs left running) come back to this
// process, so that the tests can see them.
inline void becomeSubreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0); }

// The live processes whose parent is this one, with their command lines.
inline std::vector<std::pair<pid_t, std::string>> children() {
  std::vector<std::pair<pid_t, std::string>> out;
  const pid_t self = ::getpid();
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process may end while it is looked at: its files then fail to read
    // (libstdc++ throws on such a read), and it is no longer there anyway.
    std::string text, line;
    try {
      std::ifstream stat(e.path() / "stat");
      text.assign(std::istreambuf_iterator<char>(stat), std::istreambuf_iterator<char>());
      std::ifstream cmd(e.path() / "cmdline");
      line.assign(std::istreambuf_iterator<char>(cmd), std::istreambuf_iterator<char>());
    } catch (const std::exception&) {
      continue;
    }
    std::size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    char state = 0;
    long ppid = 0;
    rest >> state >> ppid;
    if (ppid != self || state == 'Z') continue;
    for (char& c : line)
      if (c == '\0') c = ' ';
    out.emplace_back(static_cast<pid_t>(std::stol(name)), line);
  }
  return out;
}

// Reaps every child that has ended (zombies of orphans included).
inline void reapEnded() {
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

inline std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void writeFile(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Copies the sample start directory to `to`; its COM1 leads to comDevice.
inline void sampleStart(const fs::path& to, const std::string& comDevice) {
  copySampleStart(to);
  fs::remove(to / "dosdevices" / "com1");
  fs::create_symlink(comDevice, to / "dosdevices" / "com1");
}

// A text file with the given lines (counted from 1) replaced, every other
// byte and every line end kept.
inline std::string withLines(const std::string& file, const std::map<int, std::string>& lines) {
  std::string out;
  std::size_t pos = 0;
  for (int n = 1; pos < file.size(); ++n) {
    std::size_t end = file.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = file.size();
    std::size_t next = end < file.size() && file.compare(end, 2, "\r\n") == 0 ? end + 2 : std::min(end + 1, file.size());
    auto it = lines.find(n);
    out += it != lines.end() ? it->second : file.substr(pos, end - pos);
    out += file.substr(end, next - end);
    pos = next;
  }
  return out;
}

// Line n of a text file ("" when it has fewer lines).
inline std::string lineOf(const std::string& file, int n) {
  std::istringstream in(file);
  std::string line;
  for (int i = 1; i <= n; ++i)
    if (!std::getline(in, line)) return {};
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// Printable form of door output for failure messages.
inline std::string shown(const std::string& bytes, std::size_t last = 1500) {
  std::string s = bytes.size() > last ? bytes.substr(bytes.size() - last) : bytes;
  std::string out;
  for (unsigned char c : s) {
    if (c == 27)
      out += "<ESC>";
    else if (c == '\r' || c == '\n' || (c >= 32 && c < 127))
      out.push_back(static_cast<char>(c));
    else
      out += "<" + std::to_string(c) + ">";
  }
  return out;
}

}  // namespace rd

class RealDoor {
 public:
  // Markers come within well under a second; this only bounds a door that
  // never sends them, with room for a machine busy with other work.
  static constexpr int kMarkerDeadlineMs = 30000;

  // Starts the door with `args` in startDir, whose dosdevices/com1 must
  // already lead to line().slave (see rd::sampleStart). detached: as a board
  // runs it with no terminal (standard input and output /dev/null), so the
  // sysop's console pty stays unused. The door's pauses are short
  // (support/door_pauses.h) unless realPauses: for a test that must act
  // inside one.
  RealDoor(const std::string& startDir, Pty line, std::vector<std::string> args, bool detached = false,
           bool realPauses = false)
      : line_(std::move(line)), startDir_(startDir) {
    DoorEnvironment environment(!realPauses);
    console_ = openPty();
    // Held open here so that the line's master never reports a hang-up of
    // its own before the door has opened the device.
    holdLine_ = ::open(line_.slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    // The console's modes as the board leaves them, before the door can
    // change them.
    // Held open too, so that the console's master reports no hang-up of
    // its own either (its output would stop being read).
    holdConsole_ = ::open(console_.slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (holdConsole_ >= 0) ::tcgetattr(holdConsole_, &consoleModesBefore_);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setsid();
      int tty = ::open(console_.slave.c_str(), O_RDWR);  // becomes the controlling terminal
      if (tty < 0) ::_exit(126);
      int std = detached ? ::open("/dev/null", O_RDWR) : tty;
      ::dup2(std, 0);
      ::dup2(std, 1);
      ::dup2(std, 2);
      if (tty > 2) ::close(tty);
      if (std > 2 && std != tty) ::close(std);
      if (::chdir(startDir.c_str()) != 0) ::_exit(126);
      std::vector<char*> argv{const_cast<char*>(KESTAMOR_BINARY)};
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execve(KESTAMOR_BINARY, argv.data(), environment.envp());
      ::_exit(127);
    }
    if (pid_ > 0) pidFd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  }
  RealDoor(const RealDoor&) = delete;
  RealDoor& operator=(const RealDoor&) = delete;
  ~RealDoor() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (line_.master >= 0) ::close(line_.master);
    if (console_.master >= 0) ::close(console_.master);
    if (holdLine_ >= 0) ::close(holdLine_);
    if (holdConsole_ >= 0) ::close(holdConsole_);
    if (pidFd_ >= 0) ::close(pidFd_);
  }

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  int lineFd() const { return line_.master; }
  // Everything the door sent the caller so far.
  const std::string& transcript() const { return sent_; }
  const std::string& consoleOutput() const { return console_out_; }

  // Waits until `marker` has arrived on the line after offset `from` (the
  // whole transcript by default); true when it did before the deadline.
  bool waitFor(const std::string& marker, int deadlineMs = kMarkerDeadlineMs, std::size_t from = 0) {
    std::int64_t end = monoMs() + deadlineMs;
    while (sent_.find(marker, from) == std::string::npos) {
      std::int64_t left = end - monoMs();
      if (left <= 0 || !pump(static_cast<int>(left))) {
        // A test held up past its deadline (a loaded machine) still looks at
        // what has arrived meanwhile.
        while (pump(0) && sent_.find(marker, from) == std::string::npos && hadData_) {
        }
        return sent_.find(marker, from) != std::string::npos;
      }
    }
    return true;
  }
  // The offset just past the next `marker` (after from), or npos.
  std::size_t after(const std::string& marker, std::size_t from = 0) const {
    std::size_t at = sent_.find(marker, from);
    return at == std::string::npos ? at : at + marker.size();
  }
  bool type(const std::string& bytes) { return line_.master >= 0 && writeAll(line_.master, bytes); }
  // Keys on the sysop's terminal (the door's controlling terminal).
  bool typeOnConsole(const std::string& bytes) { return console_.master >= 0 && writeAll(console_.master, bytes); }
  // As waitFor, for what arrived on the sysop's terminal.
  bool waitForOnConsole(const std::string& marker, int deadlineMs = kMarkerDeadlineMs) {
    std::int64_t end = monoMs() + deadlineMs;
    while (console_out_.find(marker) == std::string::npos) {
      std::int64_t left = end - monoMs();
      if (left <= 0 || consoleDone_) return false;
      pump(static_cast<int>(left));
    }
    return true;
  }

  // The caller stops reading (the door's output stays in the pty); waits
  // then read only the sysop's terminal.
  void stopReadingLine() { readingLine_ = false; }

  // The caller's side goes away: the line's pty sees a hang-up.
  void dropCarrier() {
    if (line_.master >= 0) ::close(line_.master);
    line_.master = -1;
  }

  // Waits (bounded) for the door to end while draining both ptys; its exit
  // status, 128 + signal, or -1 when it had not ended by the deadline.
  int waitExit(int deadlineMs = kDeadlineMs) {
    std::int64_t end = monoMs() + deadlineMs;
    for (;;) {
      int status = 0;
      pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::int64_t left = end - monoMs();
      if (left <= 0) return -1;
      pump(static_cast<int>(left));
    }
  }

  // Whether the console's terminal modes are as they were before the door
  // started (the door gave the console back).
  bool consoleModesRestored(std::string* diff = nullptr) const {
    termios now {};
    if (holdConsole_ < 0 || ::tcgetattr(holdConsole_, &now) != 0) return true;
    const termios& was = consoleModesBefore_;
    bool same = now.c_iflag == was.c_iflag && now.c_oflag == was.c_oflag && now.c_lflag == was.c_lflag &&
                now.c_cflag == was.c_cflag;
    if (!same && diff)
      *diff = "iflag " + std::to_string(was.c_iflag) + "->" + std::to_string(now.c_iflag) + ", lflag " +
              std::to_string(was.c_lflag) + "->" + std::to_string(now.c_lflag);
    return same;
  }

  // An XModem(-1K) receiver with CRC: asks with "C", acknowledges every
  // whole block and the EOT. The bytes of the blocks (fill included), or
  // what arrived before the deadline.
  std::string receiveXmodem(std::size_t from, int deadlineMs = kMarkerDeadlineMs) {
    std::string data;
    std::size_t pos = from;
    std::int64_t end = monoMs() + deadlineMs;
    type("C");
    for (;;) {
      while (pos < sent_.size()) {
        unsigned char c = static_cast<unsigned char>(sent_[pos]);
        if (c == 0x04) {  // EOT
          type("\x06");
          lastXmodemEnd_ = pos + 1;
          return data;
        }
        if (c == 0x18) return data;  // cancelled
        if (c != 0x01 && c != 0x02) {
          ++pos;
          continue;
        }
        std::size_t size = c == 0x01 ? 128 : 1024;
        if (sent_.size() < pos + 3 + size + 2) break;  // the rest of the block is on its way
        data += sent_.substr(pos + 3, size);
        pos += 3 + size + 2;
        type("\x06");
      }
      std::int64_t left = end - monoMs();
      if (left <= 0 || !pump(static_cast<int>(left))) return data;
    }
  }
  // Offset just past the EOT of the last transfer received.
  std::size_t lastXmodemEnd() const { return lastXmodemEnd_; }

  // One pass of reading both ptys, waiting up to timeoutMs; false once the
  // caller's side is closed (nothing more can come).
  // The door's end wakes it too (its pidfd turns readable).
  bool pump(int timeoutMs) {
    pollfd p[3] = {{readingLine_ ? line_.master : -1, POLLIN, 0},
                   {consoleDone_ ? -1 : console_.master, POLLIN, 0},
                   {doorEnded_ ? -1 : pidFd_, POLLIN, 0}};
    if (p[0].fd < 0 && p[1].fd < 0 && p[2].fd < 0) return false;
    if (!readingLine_ && p[1].fd < 0 && p[2].fd < 0) return false;
    int n = ::poll(p, 3, timeoutMs);
    if (n < 0) return errno == EINTR;
    char buf[65536];
    bool gotLine = false;
    hadData_ = false;
    if (p[0].revents & POLLIN) {
      ssize_t got = ::read(line_.master, buf, sizeof buf);
      if (got > 0) sent_.append(buf, static_cast<std::size_t>(got));
      gotLine = got > 0;
      hadData_ = gotLine;
    }
    if (p[2].revents & POLLIN) doorEnded_ = true;
    if (p[1].revents & POLLIN) {
      ssize_t got = ::read(console_.master, buf, sizeof buf);
      if (got > 0) console_out_.append(buf, static_cast<std::size_t>(got));
      else consoleDone_ = true;
    } else if (p[1].revents & (POLLHUP | POLLERR)) {
      consoleDone_ = true;
    }
    // Once the door has ended, only what it left on the line still counts.
    if (doorEnded_ && !gotLine && n > 0 && !(p[1].revents & POLLIN)) return false;
    if (doorEnded_ && n == 0) return false;
    return line_.master >= 0;
  }

 private:
  Pty line_;
  Pty console_;
  std::string startDir_;
  pid_t pid_ = -1;
  int holdLine_ = -1;
  int holdConsole_ = -1;
  int pidFd_ = -1;
  bool doorEnded_ = false;
  bool hadData_ = false;  // the last pump read something from the line
  bool consoleDone_ = false;
  bool readingLine_ = true;
  termios consoleModesBefore_{};
  std::string sent_;
  std::string console_out_;
  std::size_t lastXmodemEnd_ = 0;
};

namespace rd {

// What the caller types, and what the door shows once it has taken it.
struct Step {
  std::string type;
  std::string marker;
};

// The CD menu's field, waiting for a CD number; the directory list's prompt.
inline const std::string kMenuReady = "\x1b[21;23f\xB1\x1b[21;23f\x1b[1;37m";
inline const std::string kDirListReady = "[F]ind\x1b[23;27f";

// Types each step's keys and waits for its marker; false, with a failure
// said (what the door showed, and context), when a marker did not come.
inline bool runSteps(RealDoor& door, const std::vector<Step>& steps, const std::string& context = "") {
  for (const Step& s : steps) {
    const std::size_t from = door.transcript().size();
    if (!door.type(s.type) || !door.waitFor(s.marker, RealDoor::kMarkerDeadlineMs, from)) {
      ADD_FAILURE() << context << (context.empty() ? "" : ": ") << "no \"" << shown(s.marker) << "\" after \""
                    << s.type << "\":\n"
                    << shown(door.transcript());
      return false;
    }
  }
  return true;
}

// A test of the built door on a copy of the sample start directory with
// COM1 a fresh pty. Orphans of the door come back to the test (a ZUP.BAT's
// programs left running can be seen), and what a case left running goes.
class SampleCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    becomeSubreaper();
    prepare();
  }
  void TearDown() override { cleanUp(); }

  // A fresh start directory and line for the next call; doorSys_ holds its
  // DOOR.SYS as the board wrote it.
  void prepare() {
    line_ = openPty();
    ASSERT_FALSE(line_.slave.empty());
    start_ = dir_.path() / ("start" + std::to_string(++calls_));
    sampleStart(start_, line_.slave);
    doorSys_ = readFile(start_ / "NODE1/DOOR.SYS");
  }
  // Whatever the call left running goes.
  void cleanUp() {
    for (const auto& [pid, cmd] : children()) ::kill(pid, SIGKILL);
    reapEnded();
  }

  TempDir dir_;
  int calls_ = 0;
  Pty line_;
  fs::path start_;
  std::string doorSys_;
};

}  // namespace rd

}  // namespace kestamor::test
