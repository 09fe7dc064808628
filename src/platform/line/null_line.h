#pragma once
// The line of port 0: nothing is opened, nothing arrives, nothing goes out.
#include "platform/line/line.h"

namespace kestamor {

class NullLine final : public Line {
 public:
  int pollFd() const override { return -1; }
  void setCarrierWatch(int) override {}
  int charsWaiting() override { return 0; }
  int readChar() override { return 0; }
  void transmit(std::string_view) override {}
  bool carrierLost() const override { return false; }
  void drain() override {}
  void discardInput() override {}
  void closePort() override {}
  int childInFd() const override { return -1; }
  int childOutFd() const override { return -1; }
};

}  // namespace kestamor
