#include "platform/line/fd_line.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "platform/os/clock.h"
#include "platform/os/signals.h"

namespace kestamor {
namespace {

bool wouldBlock(int e) { return e == EAGAIN || e == EWOULDBLOCK; }

}  // namespace

FdLine::FdLine(FdLineSetup setup) : s_(std::move(setup)) {}

FdLine::~FdLine() { closePort(); }

int FdLine::pollFd() const {
  // A line that is gone would wake every poll at once: leave it out.
  if (closed_ || dead_) return -1;
  return s_.readFd;
}

void FdLine::pump() const {
  if (closed_ || dead_) return;
  if (inHead_ >= 4096) {  // keep the read part from growing under a steady stream
    in_.erase(0, inHead_);
    inHead_ = 0;
  }
  char buf[4096];
  while (in_.size() - inHead_ < kMaxBuffered) {
    if (!s_.readNonBlocking && !s_.readSocket) {
      pollfd p{s_.readFd, POLLIN, 0};
      int r = ::poll(&p, 1, 0);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0 || (p.revents & (POLLIN | POLLHUP | POLLERR)) == 0) return;
    }
    std::size_t want = std::min(sizeof buf, kMaxBuffered - (in_.size() - inHead_));
    ssize_t n = s_.readSocket ? ::recv(s_.readFd, buf, want, MSG_DONTWAIT) : ::read(s_.readFd, buf, want);
    if (n > 0) {
      if (inHead_ > 0 && inHead_ == in_.size()) {
        in_.clear();
        inHead_ = 0;
      }
      if (s_.telnet)
        decoder_.decode(std::string_view(buf, static_cast<std::size_t>(n)), in_);
      else
        in_.append(buf, static_cast<std::size_t>(n));
      // A short read took all the kernel had: asking again would only cost
      // a read that finds nothing (one per reply in a transfer).
      if (static_cast<std::size_t>(n) < want) return;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && wouldBlock(errno)) return;
    // End of input (the other side closed) or a hung-up device (EIO).
    dead_ = true;
    return;
  }
}

void FdLine::checkCarrier() const {
  pump();
  if (closed_ || dead_ || !s_.carrierFromDcd) return;
  int bits = 0;
  if (::ioctl(s_.ttyFd, TIOCMGET, &bits) == 0) noCarrier_ = (bits & TIOCM_CAR) == 0;
}

bool FdLine::carrierLost() const {
  if (closed_ || !watching()) return false;
  checkCarrier();
  return gone();
}

int FdLine::charsWaiting() {
  if (closed_) return 0;
  checkCarrier();
  if (watching() && gone()) return 0;
  return static_cast<int>(std::min<std::size_t>(in_.size() - inHead_, INT_MAX));
}

int FdLine::readChar() {
  if (closed_) return 0;
  if (inHead_ == in_.size()) pump();
  if (watching() && gone()) return 0;
  if (inHead_ == in_.size()) return 0;
  unsigned char c = static_cast<unsigned char>(in_[inHead_++]);
  if (inHead_ == in_.size()) {
    in_.clear();
    inHead_ = 0;
  }
  return c;
}

bool FdLine::waitWritable(std::int64_t& lastProgressMs) {
  const int limit = hangingUp_ ? std::min(stallLimitMs_, kHangUpStallLimitMs) : stallLimitMs_;
  for (;;) {
    // Once the board has hung up or stopped the door, a line that cannot
    // take the bytes at once is gone: nobody is left to wait for.
    if (hangupSignalled()) {
      dead_ = true;
      return false;
    }
    std::int64_t left = limit - (steadyMs() - lastProgressMs);
    if (left <= 0) {
      dead_ = true;  // nothing could go out for the whole stall limit
      return false;
    }
    pollfd p[2] = {{s_.writeFd, POLLOUT, 0}, {signalWakeFd(), POLLIN, 0}};
    int r = ::poll(p, p[1].fd >= 0 ? 2 : 1, static_cast<int>(std::min<std::int64_t>(left, INT_MAX)));
    if (r < 0) {
      if (errno == EINTR) continue;
      dead_ = true;
      return false;
    }
    if (p[0].revents & POLLOUT) return true;
    if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      dead_ = true;
      return false;
    }
    if (watching()) {
      checkCarrier();
      if (gone()) return false;
    }
  }
}

void FdLine::transmit(std::string_view bytes) {
  if (closed_ || dead_ || bytes.empty()) return;
  // A line that hung up fails the write itself (EIO, EPIPE); only a modem's
  // carrier has to be asked for first.
  if (watching()) {
    if (s_.carrierFromDcd) checkCarrier();
    if (gone()) return;
  }
  std::string escaped;
  if (s_.telnet) {
    escaped = telnetEscape(bytes);
    bytes = escaped;
  }
  std::int64_t lastProgress = steadyMs();
  std::size_t done = 0;
  while (done < bytes.size()) {
    bool blocking = !s_.writeNonBlocking && !s_.writeSocket;
    if (blocking && !waitWritable(lastProgress)) return;
    std::size_t want = bytes.size() - done;
    // A blocking pipe or tty takes PIPE_BUF bytes once poll says it can.
    if (blocking) want = std::min<std::size_t>(want, PIPE_BUF);
    ssize_t n = s_.writeSocket ? ::send(s_.writeFd, bytes.data() + done, want, MSG_DONTWAIT | MSG_NOSIGNAL)
                               : ::write(s_.writeFd, bytes.data() + done, want);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      lastProgress = steadyMs();
      continue;
    }
    if (n < 0 && errno == EINTR) {
      if (hangupSignalled()) {
        dead_ = true;
        return;
      }
      continue;
    }
    if (n == 0 || (n < 0 && wouldBlock(errno))) {
      if (!waitWritable(lastProgress)) return;
      continue;
    }
    dead_ = true;  // EPIPE, EIO, ECONNRESET: the other side is gone
    return;
  }
}

void FdLine::drain() {
  if (closed_ || dead_ || s_.ttyFd < 0) return;
  if (hangingUp_ || hangupSignalled()) {
    // tcdrain has no limit: a modem that holds CTS low would keep the door.
    // While hanging up the output queue is looked at for a short time only.
    std::int64_t end = steadyMs() + kHangUpStallLimitMs;
    for (;;) {
      int queued = 0;
      if (::ioctl(s_.ttyFd, TIOCOUTQ, &queued) != 0 || queued <= 0) return;
      if (steadyMs() >= end) {
        dead_ = true;
        return;
      }
      ::poll(nullptr, 0, 10);  // the kernel gives no descriptor for an emptied queue
    }
  }
  while (::tcdrain(s_.ttyFd) != 0) {
    if (errno != EINTR || hangupSignalled()) return;
  }
}

bool FdLine::receiveOnce(std::string& out) {
  if (closed_ || dead_) return false;
  char buf[16384];
  ssize_t n = s_.readSocket ? ::recv(s_.readFd, buf, sizeof buf, MSG_DONTWAIT) : ::read(s_.readFd, buf, sizeof buf);
  if (n > 0) {
    if (s_.telnet)
      decoder_.decode(std::string_view(buf, static_cast<std::size_t>(n)), out);
    else
      out.append(buf, static_cast<std::size_t>(n));
    return true;
  }
  if (n < 0 && (errno == EINTR || wouldBlock(errno))) return true;
  dead_ = true;  // end of input or an error: the caller is gone
  return false;
}

ssize_t FdLine::sendOnce(std::string_view bytes) {
  if (closed_ || dead_) return -1;
  std::size_t want = bytes.size();
  // A blocking pipe or tty takes PIPE_BUF bytes without waiting once poll
  // said it can.
  if (!s_.writeNonBlocking && !s_.writeSocket) want = std::min<std::size_t>(want, PIPE_BUF);
  ssize_t n = s_.writeSocket ? ::send(s_.writeFd, bytes.data(), want, MSG_DONTWAIT | MSG_NOSIGNAL)
                             : ::write(s_.writeFd, bytes.data(), want);
  if (n >= 0) return n;
  if (errno == EINTR || wouldBlock(errno)) return 0;
  dead_ = true;
  return -1;
}

std::optional<LineRelay> FdLine::childRelay() {
  if (closed_ || dead_ || !s_.telnet) return std::nullopt;
  LineRelay relay;
  relay.readFd = s_.readFd;
  relay.writeFd = s_.writeFd;
  relay.receive = [this](std::string& out) { return receiveOnce(out); };
  relay.encode = [](std::string_view bytes) { return telnetEscape(bytes); };
  relay.send = [this](std::string_view bytes) { return sendOnce(bytes); };
  return relay;
}

void FdLine::discardInput() {
  if (closed_) return;
  if (s_.ttyFd >= 0) ::tcflush(s_.ttyFd, TCIFLUSH);
  pump();
  in_.clear();
  inHead_ = 0;
}

void FdLine::closePort() {
  if (closed_) return;
  closed_ = true;
  for (const FdLineSetup::Saved& saved : s_.restore) ::tcsetattr(saved.fd, TCSANOW, &saved.settings);
  std::vector<int> fds = {s_.readFd, s_.writeFd};
  if (s_.ownChildFds) {
    fds.push_back(s_.childIn);
    fds.push_back(s_.childOut);
  }
  std::sort(fds.begin(), fds.end());
  fds.erase(std::unique(fds.begin(), fds.end()), fds.end());
  for (int fd : fds)
    if (fd >= 0) ::close(fd);
  in_.clear();
  inHead_ = 0;
}

}  // namespace kestamor
