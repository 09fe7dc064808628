#pragma once
// Helpers for tests of the real line backends: ptys and socket pairs, and
// reads bounded by poll(2) deadlines (never by sleeping).
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <ctime>
#include <string>

#include "platform/line/line.h"

namespace kestamor::test {

inline std::int64_t monoMs() {
  timespec t {};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

constexpr int kDeadlineMs = 10000;

struct Pty {
  int master = -1;
  std::string slave;
};

inline Pty openPty() {
  Pty p;
  p.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (p.master < 0 || ::grantpt(p.master) != 0 || ::unlockpt(p.master) != 0) return p;
  char name[128];
  if (::ptsname_r(p.master, name, sizeof name) == 0) p.slave = name;
  return p;
}

inline std::string allByteValues() {
  std::string s;
  for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i));
  return s;
}

// Up to n bytes from fd, waiting at most kDeadlineMs in all.
inline std::string readFor(int fd, std::size_t n, int deadlineMs = kDeadlineMs) {
  std::string out;
  std::int64_t end = monoMs() + deadlineMs;
  while (out.size() < n) {
    std::int64_t left = end - monoMs();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buf[65536];
    std::size_t want = std::min(sizeof buf, n - out.size());
    ssize_t got = ::read(fd, buf, want);
    if (got <= 0) break;
    out.append(buf, static_cast<std::size_t>(got));
  }
  return out;
}

// Bytes already waiting on fd (none when nothing arrives at once).
inline std::string readWaiting(int fd) {
  std::string out;
  pollfd p{fd, POLLIN, 0};
  while (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
    char buf[4096];
    ssize_t got = ::read(fd, buf, sizeof buf);
    if (got <= 0) break;
    out.append(buf, static_cast<std::size_t>(got));
  }
  return out;
}

inline bool writeAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// n bytes read through the line, waiting in poll on its descriptor.
inline std::string lineRead(Line& line, std::size_t n, int deadlineMs = kDeadlineMs) {
  std::string out;
  std::int64_t end = monoMs() + deadlineMs;
  while (out.size() < n) {
    if (line.charsWaiting()) {
      out.push_back(static_cast<char>(line.readChar()));
      continue;
    }
    std::int64_t left = end - monoMs();
    if (left <= 0 || line.pollFd() < 0) break;
    pollfd p{line.pollFd(), POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(left));
  }
  return out;
}

// Waits until the line reports the carrier lost; false at the deadline.
inline bool waitCarrierLost(Line& line, int deadlineMs = kDeadlineMs) {
  std::int64_t end = monoMs() + deadlineMs;
  while (!line.carrierLost()) {
    std::int64_t left = end - monoMs();
    if (left <= 0) return false;
    if (line.pollFd() < 0) return line.carrierLost();
    pollfd p{line.pollFd(), 0, 0};
    ::poll(&p, 1, static_cast<int>(left));
  }
  return true;
}

}  // namespace kestamor::test
