#pragma once
// A receiver scripted on the FakeLine: every transmit of the sender is one
// frame (a block, an EOT or the abort sequence); the peer records it and
// queues its answer as the caller's bytes.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/fakes.h"

namespace kestamor::test {

struct Frame {
  enum Kind { block, eot, abort, other } kind = other;
  int size = 0;         // 128 or 1024 data bytes
  int number = -1;      // wire number
  bool numberOk = false;  // complement matches
  std::string data;
  std::string check;    // 1 or 2 bytes
  std::string raw;
};

Frame parseFrame(std::string_view bytes);
// The frames as a short text: block numbers ("1k" for a 1024-byte block), E
// for an EOT, A for the abort, ? for anything else; one blank between.
std::string shape(const std::vector<Frame>& frames);

class ScriptedPeer {
 public:
  // answer(frame, index of the frame) gives the bytes the receiver sends back.
  using Answer = std::function<std::string(const Frame&, std::size_t)>;
  ScriptedPeer(FakeLine& line, Answer answer);

  std::vector<Frame> frames;
  // The data of the accepted blocks after block 0, in order (re-sends of the
  // same wire number count once).
  std::string received(bool skipBlockZero) const;

 private:
  FakeLine& line_;
  Answer answer_;
};

// Whether a frame is a YModem block 0 that names a file (not the closing one).
bool namesAFile(const Frame& f);
// Answers that cover most receivers: ACK everything, and after a block 0
// that names a file ask for its data with "C", as YModem receivers do.
std::string ackAll(const Frame& f, std::size_t);

}  // namespace kestamor::test
