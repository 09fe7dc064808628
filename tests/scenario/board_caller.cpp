/*
 * Starts a door program as a child process on a loopback TCP connection or a pty and plays the
 * caller at the other end. start must come first: it sets wire_, the caller's end, and door_, the
 * child, which the other methods work on. What the door sends passes from readSome through
 * fromWire into transcript_, where waitFor looks for its markers; typed bytes go out through
 * toWire. runReceiver lends the same wire and telnet filter to a file transfer, and
 * waitForDoorExit or the destructor reaps the child.
 */
#include "scenario/board_caller.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "scenario/e2e_caller.h"
#include "support/door_pauses.h"
#include "support/processes.h"

namespace kestamor::test {
namespace {

constexpr unsigned char kIac = 0xFF;
// The relay's one-way delay: lrzsz empties its input right after each reply,
// so a block must not arrive in that very instant, as on a real line it never
// does.
constexpr std::int64_t kLineDelayMs = 20;

// A TCP connection on the loopback: {board's end, caller's end}.
bool tcpPair(int* board, int* caller) {
  // The port in addr is 0, so the system picks a free one and getsockname reads it back for
  // connect. The listen queue lets connect complete before accept4 is called, so one thread can
  // open both ends.
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  bool ok = listener >= 0 && ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            ::listen(listener, 1) == 0 && ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
  *caller = ok ? ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
  ok = ok && *caller >= 0 && ::connect(*caller, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  *board = ok ? ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
  if (listener >= 0) ::close(listener);
  return ok && *board >= 0;
}

// Runs in the child just before execve, so that the door inherits nothing beyond its standard
// streams and the descriptor in keep. A keep of -1 matches no descriptor, and everything from
// first to 1023 is closed.
void closeFrom(int first, int keep) {
  for (int fd = first; fd < 1024; ++fd)
    if (fd != keep) ::close(fd);
}

// The pointers lead into the strings of args, so args must outlive the result and stay unchanged
// until execve.
std::vector<char*> argvOf(std::vector<std::string>& args) {
  std::vector<char*> v;
  for (std::string& a : args) v.push_back(a.data());
  v.push_back(nullptr);
  return v;
}

}  // namespace

BoardCaller::~BoardCaller() {
  // waitForDoorExit sets door_ to -1 once the child is reaped, so a process number the system may
  // have given out again is not killed here.
  if (door_ > 0) {
    ::kill(door_, SIGKILL);
    ::waitpid(door_, nullptr, 0);
  }
  for (int fd : {doorPidfd_, wire_, slave_})
    if (fd >= 0) ::close(fd);
}

bool BoardCaller::start(const BoardSetup& setup, const std::string& program, const std::filesystem::path& dir,
                        const std::filesystem::path& outputFile, std::string* why) {
  int board = -1;
  if (setup.handover == BoardHandover::stdinPty) {
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return *why = "openpty failed", false;
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    wire_ = master;
    // Held open for the whole call: the terminal's modes can still be read through it after the
    // door has ended, and the master sees no hang-up meanwhile.
    slave_ = slave;
    board = slave;
    telnet_ = false;
  } else {
    if (!tcpPair(&board, &wire_)) return *why = "no TCP connection on the loopback", false;
    telnet_ = setup.telnet;
    if (telnet_) {
      // The board's negotiation: it will echo and suppress go-ahead, both
      // sides binary. The client reads it now and answers later.
      const std::string offer("\xFF\xFB\x01\xFF\xFB\x03\xFF\xFB\x00\xFF\xFD\x00", 12);
      writeAllTo(board, offer);
      std::size_t got = 0;
      std::int64_t deadline = realNowMs() + 10000;
      while (got < offer.size() && realNowMs() < deadline) {
        pollfd p{wire_, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buf[64];
        ssize_t n = ::read(wire_, buf, std::min(sizeof buf, offer.size() - got));
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
        fromWire(std::string_view(buf, static_cast<std::size_t>(n)));  // commands only
      }
      if (got < offer.size()) return *why = "the board's telnet offer did not arrive", false;
    }
  }

  std::vector<std::string> args{program};
  args.insert(args.end(), setup.doorArgs.begin(), setup.doorArgs.end());
  int out = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  std::vector<char*> argv = argvOf(args);
  DoorEnvironment environment;  // the door's pauses short: every byte is kept
  door_ = ::fork();
  if (door_ < 0) return *why = "fork failed", false;
  if (door_ == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    ::setsid();
    // setsid has made the child a session leader without a controlling terminal, which TIOCSCTTY
    // needs below. The copies dup2 makes carry no close-on-exec flag, so they survive execve.
    switch (setup.handover) {
      case BoardHandover::door32Socket:
        ::dup2(devnull, 0);
        ::dup2(out, 1);
        ::dup2(board, kDoor32Handle);  // inherited: no close-on-exec
        break;
      case BoardHandover::stdinSocket:
        ::dup2(board, 0);
        ::dup2(board, 1);
        break;
      case BoardHandover::stdinPty:
        ::ioctl(board, TIOCSCTTY, 0);  // the caller's pty is the door's terminal
        ::dup2(board, 0);
        ::dup2(board, 1);
        break;
    }
    ::dup2(out, 2);
    closeFrom(3, setup.handover == BoardHandover::door32Socket ? kDoor32Handle : -1);
    ::execve(argv[0], argv.data(), environment.envp());
    ::_exit(127);
  }
  ::close(out);
  ::close(devnull);
  // While this copy stayed open, wire_ would never see the connection end. The pty's slave is kept
  // in slave_ and left to the destructor.
  if (setup.handover != BoardHandover::stdinPty) ::close(board);  // the door has it now
  doorPidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, door_, 0));
  // The client's answers to the negotiation, as they come after the door
  // has started: the door must take them off.
  if (telnet_) writeAllTo(wire_, std::string_view("\xFF\xFD\x01\xFF\xFD\x03\xFF\xFD\x00\xFF\xFB\x00", 12));
  return true;
}

// telnetState_ outlives the call, so a command split between two reads is still taken off whole.
// 0xFF 0xFB at the end of one read leaves state 2, and the option byte that opens the next is
// dropped.
std::string BoardCaller::fromWire(std::string_view bytes) {
  if (!telnet_) return std::string(bytes);
  // 0 data, 1 after IAC, 2 option byte to skip, 3 in a subnegotiation,
  // 4 IAC inside it.
  std::string out;
  for (char ch : bytes) {
    unsigned char c = static_cast<unsigned char>(ch);
    switch (telnetState_) {
      case 0:
        if (c == kIac) telnetState_ = 1;
        else out.push_back(ch);
        break;
      case 1:
        if (c == kIac) {
          out.push_back(ch);
          telnetState_ = 0;
        } else if (c >= 251 && c <= 254) {
          telnetState_ = 2;
        } else {
          telnetState_ = c == 250 ? 3 : 0;
        }
        break;
      case 2: telnetState_ = 0; break;
      case 3: telnetState_ = c == kIac ? 4 : 3; break;
      case 4: telnetState_ = c == 240 ? 0 : 3; break;
    }
  }
  return out;
}

std::string BoardCaller::toWire(std::string_view bytes) const {
  if (!telnet_) return std::string(bytes);
  std::string out;
  for (char c : bytes) {
    out.push_back(c);
    if (static_cast<unsigned char>(c) == kIac) out.push_back(c);
  }
  return out;
}

bool BoardCaller::readSome(int timeoutMs) {
  pollfd p[2] = {{wire_, POLLIN, 0}, {doorPidfd_, POLLIN, 0}};
  int n = ::poll(p, 2, std::max(timeoutMs, 0));
  if (n <= 0) return n == 0 || errno == EINTR;
  // Data on the wire goes before the door's end: the last screen of a door that has already exited
  // is still read, and this line gives false only when the wire is quiet and the pidfd reports the
  // exit.
  if (!(p[0].revents & (POLLIN | POLLHUP))) return !(p[1].revents & POLLIN);
  char buf[4096];
  ssize_t got = ::read(wire_, buf, sizeof buf);
  if (got > 0) {
    transcript_ += fromWire(std::string_view(buf, static_cast<std::size_t>(got)));
    return true;
  }
  return got < 0 && (errno == EINTR || errno == EAGAIN);
}

bool BoardCaller::waitFor(std::string_view marker, int timeoutMs) {
  return waitForMarker(transcript_, cursor_, marker, timeoutMs, [this](int left) { return readSome(left); });
}

void BoardCaller::send(std::string_view bytes) { writeAllTo(wire_, toWire(bytes)); }

void BoardCaller::enter() {
  if (telnet_)
    writeAllTo(wire_, std::string_view("\r\0", 2));
  else
    writeAllTo(wire_, "\r");
}

int BoardCaller::runReceiver(const std::vector<std::string>& argv, const std::filesystem::path& dir,
                             const std::filesystem::path& logFile, int timeoutMs) {
  RelayEnds ends;
  ends.doorSide = wire_;
  // The filter works on this object's telnetState_, so it stays in step from the last prompt
  // through the transfer to the next screen.
  ends.fromDoor = [this](std::string_view bytes) { return fromWire(bytes); };
  ends.toDoor = [this](std::string_view bytes) { return toWire(bytes); };
  ends.transcript = &transcript_;
  RelayLine line;
  line.delayMs = kLineDelayMs;
  return relayReceiver(argv, dir, logFile, timeoutMs, line, ends);
}

int BoardCaller::waitForDoorExit(int timeoutMs) {
  std::int64_t deadline = realNowMs() + timeoutMs;
  int status = 0;
  for (;;) {
    pid_t r = ::waitpid(door_, &status, WNOHANG);
    if (r == door_) break;
    std::int64_t left = deadline - realNowMs();
    if (left <= 0) {
      ::kill(door_, SIGKILL);
      ::waitpid(door_, nullptr, 0);
      door_ = -1;
      return -1;
    }
    // Reading on while waiting keeps the door from blocking on a full wire, and steps of at most
    // 100 ms bring waitpid round again soon.
    readSome(static_cast<int>(std::min<std::int64_t>(left, 100)));
  }
  door_ = -1;
  while (readSome(0)) {
    // readSome(0) is also true when nothing came, so this poll is what ends the loop after the
    // last bytes.
    pollfd p{wire_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) break;
  }
  // Death by a signal shows as 128 plus its number: SIGKILL, 9, gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The file names are fixed here, so a test must give start the path door-output.txt in dir, and
// runReceiver receiver.txt in dir, for their text to show.
std::string BoardCaller::report(std::string_view marker, const std::filesystem::path& dir,
                                const std::filesystem::path& start) const {
  return "waiting for \"" + printable(marker) + "\"\n--- caller saw ---\n" + transcriptTail() +
         "\n--- door output ---\n" + readWholeFile(dir / "door-output.txt") + "\n--- receiver ---\n" +
         readWholeFile(dir / "receiver.txt") + "\n--- ERROR.LOG ---\n" + readWholeFile(start / "HOME" / "ERROR.LOG");
}

std::string BoardCaller::transcriptTail(std::size_t bytes) const {
  std::size_t from = transcript_.size() > bytes ? transcript_.size() - bytes : 0;
  std::string out;
  // As unsigned char a byte above 127 stays positive, so 0xE2 prints as two hex digits. The limit
  // counts transcript bytes, before one of them turns into four characters.
  for (unsigned char c : transcript_.substr(from)) {
    if (c >= 32 && c < 127) {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

}  // namespace kestamor::test
