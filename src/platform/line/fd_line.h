#pragma once
// The caller's line over file descriptors: a tty or pty device, or the
// descriptors the board handed over (a pty, a pipe pair or a socket). Bytes
// are read into a receive buffer without ever blocking; transmit waits in
// poll(2) while the kernel's buffer is full.
#include <termios.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/line/line.h"
#include "platform/line/telnet_filter.h"

namespace kestamor {

struct FdLineSetup {
  int readFd = -1;   // owned
  int writeFd = -1;  // owned; may be the same descriptor as readFd
  // The descriptor itself is non-blocking (else each read and write waits
  // for poll(2) to say it can go first).
  bool readNonBlocking = true;
  bool writeNonBlocking = true;
  // Sockets are read and written with MSG_DONTWAIT.
  bool readSocket = false;
  bool writeSocket = false;
  bool telnet = false;
  // Carrier comes from the DCD modem line of this descriptor (a serial port
  // not set to ignore modem lines); otherwise only a hang-up counts.
  bool carrierFromDcd = false;
  // The device is a serial port (it has modem lines, watched or not).
  bool serialPort = false;
  int ttyFd = -1;  // the descriptor for tcdrain/tcflush (-1: not a tty)
  struct Saved {
    int fd;
    termios settings;
  };
  std::vector<Saved> restore;  // put back at closePort
  int childIn = -1;
  int childOut = -1;
  bool ownChildFds = false;
};

class FdLine final : public Line {
 public:
  // A transmit that can hand nothing to the line for this long counts as a
  // lost carrier, so a caller who stops reading cannot hold the door.
  static constexpr int kDefaultStallLimitMs = 5 * 60 * 1000;
  // While hanging up, a line that takes nothing for this long is gone: the
  // modem's commands must not hold a door whose caller has stopped reading.
  static constexpr int kHangUpStallLimitMs = 1000;
  // Received bytes held at most; the rest waits in the kernel.
  static constexpr std::size_t kMaxBuffered = 64 * 1024;

  explicit FdLine(FdLineSetup setup);
  ~FdLine() override;
  FdLine(const FdLine&) = delete;
  FdLine& operator=(const FdLine&) = delete;

  int pollFd() const override;
  void setCarrierWatch(int mode) override { watch_ = mode; }
  int charsWaiting() override;
  int readChar() override;
  void transmit(std::string_view bytes) override;
  bool carrierLost() const override;
  void drain() override;
  void discardInput() override;
  void closePort() override;
  int childInFd() const override { return closed_ ? -1 : s_.childIn; }
  int childOutFd() const override { return closed_ ? -1 : s_.childOut; }
  // A telnet line relays for a child: the child's bytes get their 0xFF
  // doubled on the way out, the caller's are decoded on the way in.
  std::optional<LineRelay> childRelay() override;
  void hangingUp() override { hangingUp_ = true; }
  bool isSerialPort() const override { return s_.serialPort; }

  void setStallLimitMs(int ms) { stallLimitMs_ = ms; }
  // The line is gone (hung up or stalled), whatever the carrier watch says.
  bool hungUp() const { return dead_; }

 private:
  void pump() const;
  void checkCarrier() const;
  bool watching() const { return watch_ == 2; }
  bool gone() const { return dead_ || noCarrier_; }
  // Waits until writeFd takes bytes; false when the line is gone, a hang-up
  // signal came or nothing could be written within the stall limit.
  bool waitWritable(std::int64_t& lastProgressMs);
  // For the relay: one read without waiting, decoded into out (false once
  // the line is gone); one write without waiting (the count taken, -1 once
  // the line is gone).
  bool receiveOnce(std::string& out);
  ssize_t sendOnce(std::string_view bytes);

  FdLineSetup s_;
  int watch_ = 0;
  int stallLimitMs_ = kDefaultStallLimitMs;
  bool closed_ = false;
  bool hangingUp_ = false;
  mutable bool dead_ = false;       // hang-up, end of input, write error, stall
  mutable bool noCarrier_ = false;  // DCD low
  mutable std::string in_;          // received, not yet read, from inHead_
  mutable std::size_t inHead_ = 0;
  mutable TelnetDecoder decoder_;
};

}  // namespace kestamor
