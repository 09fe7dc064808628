#pragma once
// The caller's line: the serial kit's operations as the door uses them.
// Backends: a tty or pty device, the inherited standard input and output, or
// none (port 0). Tests use FakeLine.
#include <optional>
#include <string_view>

#include "platform/os/line_relay.h"

namespace kestamor {

class Line {
 public:
  virtual ~Line() = default;
  // Descriptor to wait on for received bytes and hang-up; -1 when none.
  virtual int pollFd() const = 0;
  // 0: carrier loss not reported; 2: reported by carrierLost() from now on.
  virtual void setCarrierWatch(int mode) = 0;
  // Non-zero when a received byte is waiting. Never waits.
  virtual int charsWaiting() = 0;
  // The next received byte 0..255, or 0 when nothing is waiting.
  virtual int readChar() = 0;
  // Sends every byte in order, unchanged; returns when all are handed to the
  // line (or the carrier is gone).
  virtual void transmit(std::string_view bytes) = 0;
  // True once the watch is on and the carrier has been seen lost.
  virtual bool carrierLost() const = 0;
  // Waits until every byte sent has left this machine.
  virtual void drain() = 0;
  // Drops every received byte not yet read.
  virtual void discardInput() = 0;
  // Puts the device back as it was found; later operations do nothing.
  virtual void closePort() = 0;
  // Descriptors a child program (the external Zmodem) takes as its standard
  // input and output; -1 when the line has none.
  virtual int childInFd() const = 0;
  virtual int childOutFd() const = 0;
  // For a line whose bytes pass through a layer of the door's (telnet): the
  // relay a child program reaches the caller through instead of those
  // descriptors. Empty when the child can take the line as it is.
  virtual std::optional<LineRelay> childRelay() { return std::nullopt; }
  // A serial port, where a modem may take the call: only there does hanging
  // up mean the modem's escape and its hang-up command.
  virtual bool isSerialPort() const { return false; }
  // The call is being hung up: from now on a line that takes nothing for a
  // short time, or any time after a hang-up signal, counts as gone.
  virtual void hangingUp() {}
  // A transfer needs its bytes exactly: while on, a character layer (the
  // UTF-8 caller's) stands aside and the line is 8-bit clean; telnet's byte
  // layer stays. Lines without a character layer ignore it.
  virtual void setTransferMode(bool on) { (void)on; }
};

// Holds a line in transfer mode for a scope (null: nothing to hold).
class TransferModeScope {
 public:
  explicit TransferModeScope(Line* line) : line_(line) {
    if (line_) line_->setTransferMode(true);
  }
  ~TransferModeScope() {
    if (line_) line_->setTransferMode(false);
  }
  TransferModeScope(const TransferModeScope&) = delete;
  TransferModeScope& operator=(const TransferModeScope&) = delete;

 private:
  Line* line_;
};

}  // namespace kestamor
