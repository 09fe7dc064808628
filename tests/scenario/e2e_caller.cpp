#include "scenario/e2e_caller.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cerrno>
#include <deque>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/door_pauses.h"
#include "support/processes.h"

namespace kestamor::test {
namespace {

// The relay's one-way delay: lrzsz empties its input right after each reply,
// so a block must not arrive in that instant, as on a real line it never does.
constexpr std::int64_t kLineDelayMs = 20;

// The pointers lead into args, which must outlive the result and stay unchanged; the closing null
// is what execvp stops at.
std::vector<char*> argvOf(std::vector<std::string>& args) {
  std::vector<char*> v;
  for (std::string& a : args) v.push_back(a.data());
  v.push_back(nullptr);
  return v;
}

// fork + exec with the child's directory and descriptors set; only
// async-signal-safe calls between the two. envp: the child's environment
// (null: this process's).
pid_t spawn(std::vector<std::string> args, const std::string& dir, int in, int out, int err, char** envp = nullptr) {
  std::vector<char*> argv = argvOf(args);
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::setsid();
    for (int fd = 3; fd < 1024; ++fd) ::close(fd);
    if (envp != nullptr)
      ::execvpe(argv[0], argv.data(), envp);
    else
      ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

}  // namespace

PtyCaller::PtyCaller() {
  char name[256] = {};
  if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
  slavePath_ = name;
  // Raw mode keeps the terminal layer from echoing, translating line ends or turning control bytes
  // into signals, so both sides see the exact bytes.
  termios t{};
  ::tcgetattr(slave_, &t);
  ::cfmakeraw(&t);
  ::tcsetattr(slave_, TCSANOW, &t);
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
}

PtyCaller::~PtyCaller() {
  // Still positive only if waitForDoorExit has not reaped the door; a reaped pid must not be
  // signalled, as the system may have given it to another process.
  if (door_ > 0) {
    ::kill(door_, SIGKILL);
    ::waitpid(door_, nullptr, 0);
  }
  if (doorPidfd_ >= 0) ::close(doorPidfd_);
  if (master_ >= 0) ::close(master_);
  if (slave_ >= 0) ::close(slave_);
}

void PtyCaller::startDoor(const std::string& program, const std::vector<std::string>& args,
                          const std::filesystem::path& dir, const std::filesystem::path& outputFile) {
  std::vector<std::string> all{program};
  all.insert(all.end(), args.begin(), args.end());
  int devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  int out = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  DoorEnvironment environment;  // the door's pauses short: every byte is kept
  door_ = spawn(all, dir.string(), devnull, out, out, environment.envp());
  doorPidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, door_, 0));
  ::close(devnull);
  ::close(out);
}

// True means that waiting may go on, not that bytes came: a time-out or an interrupted poll gives
// true as well, and the loops that call this keep their own limits.
bool PtyCaller::readSome(int timeoutMs) {
  pollfd p[2] = {{master_, POLLIN, 0}, {doorPidfd_, POLLIN, 0}};
  // A negative time-out would make poll wait without end.
  int n = ::poll(p, 2, timeoutMs < 0 ? 0 : timeoutMs);
  if (n <= 0) return n == 0 || errno == EINTR;
  // The door has ended and sent everything: nothing more will come.
  if (!(p[0].revents & POLLIN)) return !(p[1].revents & POLLIN);
  char buf[4096];
  ssize_t got = ::read(master_, buf, sizeof buf);
  if (got > 0) {
    transcript_.append(buf, static_cast<std::size_t>(got));
    return true;
  }
  // EIO: nobody holds the slave open; this side keeps it open, so only a
  // real error ends up here.
  return got < 0 && (errno == EINTR || errno == EAGAIN);
}

bool PtyCaller::waitFor(std::string_view marker, int timeoutMs) {
  return waitForMarker(transcript_, cursor_, marker, timeoutMs, [this](int left) { return readSome(left); });
}

void PtyCaller::send(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(master_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("write to the caller's end failed");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

int PtyCaller::waitForProcess(pid_t pid, int timeoutMs, bool drainLine) {
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  std::int64_t deadline = realNowMs() + timeoutMs;
  int status = 0;
  for (;;) {
    // Asked before the clock is looked at, so a process that ended during the last poll still
    // gives its real status.
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    std::int64_t left = deadline - realNowMs();
    if (left <= 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      if (pidfd >= 0) ::close(pidfd);
      return -1;
    }
    // poll skips a negative descriptor, which switches the line off here. With drainLine the
    // master is emptied meanwhile, since a door blocked on a full pty could not end.
    pollfd p[2] = {{pidfd, POLLIN, 0}, {drainLine ? master_ : -1, POLLIN, 0}};
    ::poll(p, 2, static_cast<int>(left));
    if (drainLine && (p[1].revents & POLLIN)) readSome(0);
  }
  if (pidfd >= 0) ::close(pidfd);
  // A process ended by a signal gives 128 plus its number: SIGKILL, 9, gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The cursor stays where it was, so the next waitFor also searches the bytes that passed during
// the transfer.
int PtyCaller::runReceiver(const std::vector<std::string>& argv, const std::filesystem::path& dir,
                           const std::filesystem::path& logFile, int timeoutMs, const RelayLine& relay) {
  RelayEnds ends;
  ends.doorSide = master_;
  ends.transcript = &transcript_;
  return relayReceiver(argv, dir, logFile, timeoutMs, relay, ends);
}

int relayReceiver(const std::vector<std::string>& argv, const std::filesystem::path& dir,
                  const std::filesystem::path& logFile, int timeoutMs, const RelayLine& relay, const RelayEnds& ends) {
  const std::int64_t delayMs = relay.delayMs < 0 ? kLineDelayMs : relay.delayMs;
  auto fromDoor = [&](std::string_view bytes) { return ends.fromDoor ? ends.fromDoor(bytes) : std::string(bytes); };
  auto toDoor = [&](std::string_view bytes) { return ends.toDoor ? ends.toDoor(bytes) : std::string(bytes); };
  int relayNear = -1, relayFar = -1;
  openReceiverLine(relayNear, relayFar);
  int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  pid_t pid = spawn(argv, dir.string(), relayFar, relayFar, log);
  ::close(log);
  ::close(relayFar);
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));

  // Each way, bytes are held for delayMs (as a modem line would, unless the
  // test asks otherwise).
  struct Pending {
    std::int64_t due;
    std::string bytes;
  };
  std::deque<Pending> toReceiverQueue, toDoorQueue;
  // The door's bytes so far, kept until the flips are done; the next flip,
  // where its search starts and, once its marker has come, its place.
  std::string toReceiverSoFar;
  std::size_t nextFlip = 0, searchFrom = 0, flipAt = std::string::npos;
  auto fromTheDoor = [&](std::string bytes) {
    if (ends.transcript) ends.transcript->append(bytes);
    const std::size_t before = toReceiverSoFar.size();
    if (nextFlip < relay.flips.size()) toReceiverSoFar += bytes;
    while (nextFlip < relay.flips.size()) {
      const LineFlip& flip = relay.flips[nextFlip];
      if (flipAt == std::string::npos) {
        const std::size_t found = toReceiverSoFar.find(flip.after, searchFrom);
        if (found == std::string::npos) {
          // Only a marker's start can lie in what has come so far.
          if (toReceiverSoFar.size() >= flip.after.size())
            searchFrom = std::max(searchFrom, toReceiverSoFar.size() - flip.after.size() + 1);
          break;
        }
        flipAt = found + flip.offset;
      }
      if (flipAt >= toReceiverSoFar.size()) break;  // its byte is still to come
      if (flipAt >= before) bytes[flipAt - before] = static_cast<char>(bytes[flipAt - before] ^ 0xFF);
      searchFrom = flipAt + 1;
      flipAt = std::string::npos;
      ++nextFlip;
    }
    toReceiverQueue.push_back({realNowMs() + delayMs, std::move(bytes)});
  };
  // Bytes read into out (true), or false: nothing now, and closed when the
  // read found the end or failed for good.
  auto readFrom = [](int fd, std::string& out, bool* closed = nullptr) {
    char buf[4096];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (closed) *closed = n == 0 || (n < 0 && errno != EINTR);
    if (n <= 0) return false;
    out.assign(buf, static_cast<std::size_t>(n));
    return true;
  };
  auto deliver = [](int to, std::deque<Pending>& queue) {
    while (!queue.empty() && queue.front().due <= realNowMs()) {
      writeAllTo(to, queue.front().bytes);
      queue.pop_front();
    }
  };
  std::int64_t deadline = realNowMs() + timeoutMs;
  int status = -1;
  bool ended = false;
  std::string got;
  bool receiverOpen = true;  // a receiver that closed its end is not polled again: it would wake every pass
  while (!ended) {
    std::int64_t now = realNowMs();
    std::int64_t wake = deadline;
    if (!toReceiverQueue.empty()) wake = std::min(wake, toReceiverQueue.front().due);
    if (!toDoorQueue.empty()) wake = std::min(wake, toDoorQueue.front().due);
    pollfd p[3] = {{ends.doorSide, POLLIN, 0}, {receiverOpen ? relayNear : -1, POLLIN, 0}, {pidfd, POLLIN, 0}};
    const int polled = now >= deadline ? -1 : ::poll(p, 3, static_cast<int>(std::max<std::int64_t>(0, wake - now)));
    if (polled < 0 && (now >= deadline || errno != EINTR)) {
      // Past the deadline (or unable to wait): the receiver did not end.
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      break;
    }
    if (polled < 0) continue;
    bool closed = false;
    if ((p[1].revents & (POLLIN | POLLHUP)) && readFrom(relayNear, got, &closed))
      toDoorQueue.push_back({realNowMs() + delayMs, toDoor(got)});
    if (closed) receiverOpen = false;
    if ((p[0].revents & POLLIN) && readFrom(ends.doorSide, got)) fromTheDoor(fromDoor(got));
    deliver(relayNear, toReceiverQueue);
    deliver(ends.doorSide, toDoorQueue);
    if (p[2].revents & POLLIN) {
      // What the receiver wrote last still goes to the door.
      drainEndedReceiver(relayNear, [&](std::string_view bytes) { toDoorQueue.push_back({0, toDoor(bytes)}); });
      for (Pending& x : toDoorQueue) x.due = 0;
      deliver(ends.doorSide, toDoorQueue);
      int st = 0;
      ::waitpid(pid, &st, 0);
      status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      ended = true;
    }
  }
  if (pidfd >= 0) ::close(pidfd);
  ::close(relayNear);
  return status;
}

// Call once per startDoor: the pid and pidfd are forgotten afterwards, which also keeps the
// destructor from killing a reaped door.
int PtyCaller::waitForDoorExit(int timeoutMs) {
  int status = waitForProcess(door_, timeoutMs, true);
  door_ = -1;
  if (doorPidfd_ >= 0) ::close(doorPidfd_);
  doorPidfd_ = -1;
  // This side holds the slave open, so no end of file comes; one quiet millisecond ends the
  // reading, or a transcript of 64 MiB.
  while (readSome(0) && transcript_.size() < (1u << 26)) {
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) break;
  }
  return status;
}

std::string printable(std::string_view bytes) {
  std::string out;
  for (char ch : bytes) {
    // Without the unsigned step a byte such as 0xFF could be widened as a negative number and
    // print more than two digits.
    unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 32 && c < 127) {
      out += ch;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

// The limit counts raw bytes; shown as \xNN, each can take four characters.
std::string PtyCaller::transcriptTail(std::size_t bytes) const {
  std::size_t from = transcript_.size() > bytes ? transcript_.size() - bytes : 0;
  return printable(std::string_view(transcript_).substr(from));
}

bool writeAllTo(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // A socket whose reader has ended fails the send, not the test process.
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == ENOTSOCK) n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Bytes already received are searched first, even with no time left. A failed wait leaves the
// cursor alone, so another marker can be sought in the same bytes.
bool waitForMarker(const std::string& transcript, std::size_t& cursor, std::string_view marker, int timeoutMs,
                   const std::function<bool(int)>& readSome) {
  const std::int64_t deadline = realNowMs() + timeoutMs;
  for (;;) {
    const std::size_t at = transcript.find(marker, cursor);
    if (at != std::string::npos) {
      cursor = at + marker.size();
      return true;
    }
    const std::int64_t left = deadline - realNowMs();
    if (left <= 0 || !readSome(static_cast<int>(left))) return false;
  }
}

void openReceiverLine(int& near, int& far) {
  int ends[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) throw std::runtime_error("socketpair failed");
  near = ends[0];
  far = ends[1];
}

void drainEndedReceiver(int near, const std::function<void(std::string_view)>& got) {
  char buf[4096];
  for (;;) {
    pollfd q{near, POLLIN, 0};
    // The second starts anew for each read.
    if (::poll(&q, 1, 1000) <= 0 || !(q.revents & (POLLIN | POLLHUP))) return;
    ssize_t n = ::read(near, buf, sizeof buf);
    if (n <= 0) return;  // the other side is closed and all was read
    got(std::string_view(buf, static_cast<std::size_t>(n)));
  }
}

// A file that cannot be opened gives "", just as an empty one does.
std::string readWholeFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// An empty line n and a missing one both give "".
std::string fileLine(const std::filesystem::path& file, int n) {
  std::istringstream in(readWholeFile(file));
  std::string line;
  for (int i = 1; std::getline(in, line); ++i) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (i == n) return line;
  }
  return {};
}

}  // namespace kestamor::test
