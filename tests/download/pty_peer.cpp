/*
 * Carries bytes between a pty and a socket pair on a background thread, holding each chunk back
 * for a fixed delay, and starts programs to talk over such a line. The constructor opens the
 * descriptors and only then starts run(), which queues what it reads in each direction and records
 * it under mutex_ for other threads. stop() wakes that loop through a pipe and joins it, which
 * must happen before the destructor closes the descriptors. Peer waits for its program through a
 * pidfd, so the wait can have a time limit.
 */
#include "download/pty_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kestamor::test {

namespace {

std::int64_t nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void makeRaw(int fd) {
  termios t{};
  if (::tcgetattr(fd, &t) != 0) return;
  cfmakeraw(&t);
  ::tcsetattr(fd, TCSANOW, &t);
}

struct Chunk {
  // A nowMs() time. The delay is the same for all chunks, so a queue is in order of due and
  // looking at its front is enough.
  std::int64_t due;
  std::string bytes;
};

// Bytes on their way in one direction.
struct Direction {
  int from, to;
  std::deque<Chunk> queue;
  std::string* record;
};

}  // namespace

PtyRelay::PtyRelay(int delayMs, int hangUpAfterMs) : delayMs_(delayMs), hangUpAtMs_(nowMs() + hangUpAfterMs) {
  char name[256];
  if (::openpty(&senderMaster_, &senderSlave_, name, nullptr, nullptr) != 0 ||
      ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets_) != 0 || ::pipe(stopPipe_) != 0)
    throw std::runtime_error("no pty");
  senderDevice_ = name;
  receiverNear_ = sockets_[0];
  receiverFar_ = sockets_[1];
  // Raw mode keeps the tty from echoing or translating bytes. The slave stays open here, so the
  // master sees no hang-up when the sender closes its own descriptor.
  makeRaw(senderSlave_);
  for (int fd : {senderMaster_, receiverNear_}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  thread_ = std::thread([this] { run(); });
}

PtyRelay::~PtyRelay() {
  stop();
  // run() closes the master itself at the hang-up and leaves -1 behind, so it is not closed twice.
  for (int fd : {senderMaster_, senderSlave_, receiverNear_, receiverFar_, stopPipe_[0], stopPipe_[1]})
    if (fd >= 0) ::close(fd);
}

void PtyRelay::stop() {
  if (!thread_.joinable()) return;
  char c = 0;
  (void)!::write(stopPipe_[1], &c, 1);
  thread_.join();
}

std::string PtyRelay::toReceiver() {
  std::lock_guard<std::mutex> lock(mutex_);
  return toReceiver_;
}

std::string PtyRelay::toSender() {
  std::lock_guard<std::mutex> lock(mutex_);
  return toSender_;
}

void PtyRelay::run() {
  Direction dirs[2] = {{senderMaster_, receiverNear_, {}, &toReceiver_}, {receiverNear_, senderMaster_, {}, &toSender_}};
  char buf[65536];
  for (;;) {
    std::int64_t now = nowMs();
    if (now >= hangUpAtMs_) {
      // A transfer that has not ended by now never will: drop the carrier.
      ::close(senderMaster_);
      senderMaster_ = -1;
      return;
    }
    int timeout = static_cast<int>(hangUpAtMs_ - now);
    // Slot 0 is the stop pipe; direction i has its source at 1 + 2 * i and its target in the slot
    // after.
    pollfd fds[5];
    int n = 0;
    fds[n++] = {stopPipe_[0], POLLIN, 0};
    for (Direction& d : dirs) {
      fds[n++] = {d.from, POLLIN, 0};
      short outEvents = 0;
      // POLLOUT is asked for only when the front chunk is due, or poll() would return at once and
      // spin. A chunk due at 1050 and seen at 1020 cuts the timeout to 30 instead.
      if (!d.queue.empty()) {
        if (d.queue.front().due <= now)
          outEvents = POLLOUT;
        else
          timeout = std::min(timeout, static_cast<int>(d.queue.front().due - now));
      }
      fds[n++] = {d.to, outEvents, 0};
    }
    ::poll(fds, static_cast<nfds_t>(n), timeout);
    if (fds[0].revents) return;
    now = nowMs();
    for (int i = 0; i < 2; ++i) {
      Direction& d = dirs[i];
      if (fds[1 + 2 * i].revents & POLLIN) {
        ssize_t got = ::read(d.from, buf, sizeof buf);
        if (got > 0) {
          d.queue.push_back({now + delayMs_, std::string(buf, static_cast<std::size_t>(got))});
          std::lock_guard<std::mutex> lock(mutex_);
          d.record->append(buf, static_cast<std::size_t>(got));
        }
      }
      while (!d.queue.empty() && d.queue.front().due <= now) {
        std::string& b = d.queue.front().bytes;
        ssize_t put = ::write(d.to, b.data(), b.size());
        // The target is full: what is left stays at the front, already due, and is tried again
        // after the next poll().
        if (put <= 0) break;
        b.erase(0, static_cast<std::size_t>(put));
        if (b.empty()) d.queue.pop_front();
      }
    }
  }
}

Peer::Peer(const std::vector<std::string>& argv, int fd, const std::string& dir) {
  errPath_ = dir + "/.peer-errors";
  pid_ = ::fork();
  if (pid_ == 0) {
    ::setsid();
    int err = ::open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 0);
    ::dup2(fd, 1);
    if (err >= 0) ::dup2(err, 2);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
}

Peer::~Peer() {
  if (status_ < 0 && pid_ > 0) wait(0);
  if (pidfd_ >= 0) ::close(pidfd_);
}

int Peer::wait(int timeoutMs) {
  if (status_ >= 0 || pid_ <= 0) return status_;
  pollfd p{pidfd_, POLLIN, 0};
  if (pidfd_ >= 0 && ::poll(&p, 1, timeoutMs) == 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    // Already reaped: a later wait() returns -1 at once and the destructor does not wait again.
    pid_ = -1;
    return -1;
  }
  int st = 0;
  ::waitpid(pid_, &st, 0);
  // A signal is reported the way a shell does it: SIGTERM, 15, becomes 143.
  status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return status_;
}

std::string Peer::errors() const { return readFile(errPath_); }

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace kestamor::test
