#pragma once
// A Line over an open tty descriptor, for driving the sender against real
// peers until the door's own tty backend is used here. Header-only so the
// benchmark's sender can use it too.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include "platform/line.h"

namespace kestamor::test {

class PtyLine final : public Line {
 public:
  // Takes the descriptor (a tty), puts it in raw mode and owns it.
  explicit PtyLine(int fd) : fd_(fd) {
    termios t{};
    if (::tcgetattr(fd_, &t) == 0) {
      cfmakeraw(&t);
      t.c_cc[VMIN] = 1;
      t.c_cc[VTIME] = 0;
      ::tcsetattr(fd_, TCSANOW, &t);
    }
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
  }
  static std::unique_ptr<PtyLine> open(const std::string& device) {
    int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    return fd < 0 ? nullptr : std::make_unique<PtyLine>(fd);
  }
  ~PtyLine() override { closePort(); }

  int pollFd() const override { return fd_; }
  void setCarrierWatch(int mode) override { watch_ = mode; }
  int charsWaiting() override {
    if (begin_ == end_) fill();
    return static_cast<int>(end_ - begin_);
  }
  int readChar() override { return charsWaiting() ? static_cast<unsigned char>(buf_[begin_++]) : 0; }
  void transmit(std::string_view bytes) override {
    while (!bytes.empty() && fd_ >= 0 && !lost_) {
      ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(n));
      } else if (n < 0 && errno == EAGAIN) {
        pollfd p{fd_, POLLOUT, 0};
        ::poll(&p, 1, -1);
        if (p.revents & (POLLHUP | POLLERR)) lost_ = true;
      } else if (n < 0 && errno != EINTR) {
        lost_ = true;
      }
    }
  }
  bool carrierLost() const override { return lost_ && watch_ == 2; }
  void drain() override {
    if (fd_ >= 0) ::tcdrain(fd_);
  }
  void discardInput() override {
    begin_ = end_ = 0;
    if (fd_ >= 0) ::tcflush(fd_, TCIFLUSH);
  }
  void closePort() override {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int childInFd() const override { return fd_; }
  int childOutFd() const override { return fd_; }

 private:
  void fill() {
    begin_ = end_ = 0;
    if (fd_ < 0 || lost_) return;
    ssize_t n = ::read(fd_, buf_, sizeof buf_);
    if (n > 0) end_ = static_cast<std::size_t>(n);
    else if (n == 0 || (errno != EAGAIN && errno != EINTR)) lost_ = true;  // the other end is gone
  }

  int fd_;
  int watch_ = 2;
  bool lost_ = false;
  char buf_[4096];
  std::size_t begin_ = 0, end_ = 0;
};

}  // namespace kestamor::test
