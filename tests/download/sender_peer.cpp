/*
 * Plays the receiving side of a file transfer for the sender's tests. Each transmit on the fake
 * line is parsed into a Frame, recorded, and passed to the test's answer function, whose bytes
 * join the line's incoming queue. The peer speaks only in reply to a transmit. The helpers then
 * turn the recorded frames into text or data to compare.
 */
#include "download/sender_peer.h"

namespace kestamor::test {

Frame parseFrame(std::string_view bytes) {
  Frame f;
  f.raw = std::string(bytes);
  if (bytes == std::string_view("\x04", 1)) {
    f.kind = Frame::eot;
    return f;
  }
  if (bytes == std::string_view("\x18\x18\x18\x18\x18\x18\x18\x18\x08\x08\x08\x08\x08", 13)) {
    f.kind = Frame::abort;
    return f;
  }
  if (bytes.size() < 3 || (bytes[0] != 1 && bytes[0] != 2)) return f;
  f.size = bytes[0] == 1 ? 128 : 1024;
  // Three header bytes, the data, then one or two check bytes: 132 or 133 in all for 128 data
  // bytes, 1028 or 1029 for 1024. With another length, kind stays other.
  if (bytes.size() != static_cast<std::size_t>(3 + f.size + 1) && bytes.size() != static_cast<std::size_t>(3 + f.size + 2))
    return f;
  f.kind = Frame::block;
  f.number = static_cast<unsigned char>(bytes[1]);
  f.numberOk = static_cast<unsigned char>(bytes[2]) == 255 - f.number;
  f.data = std::string(bytes.substr(3, static_cast<std::size_t>(f.size)));
  f.check = std::string(bytes.substr(3 + static_cast<std::size_t>(f.size)));
  return f;
}

ScriptedPeer::ScriptedPeer(FakeLine& line, Answer answer) : line_(line), answer_(std::move(answer)) {
  // The callback holds this, so the peer must stay at its address while the line can transmit.
  line_.onTransmit = [this](std::string_view bytes) {
    frames.push_back(parseFrame(bytes));
    std::string reply = answer_(frames.back(), frames.size() - 1);
    for (char c : reply) line_.incoming.push_back(static_cast<unsigned char>(c));
  };
}

std::string ScriptedPeer::received(bool skipBlockZero) const {
  std::string out;
  int last = -1;
  bool skip = skipBlockZero;
  for (const Frame& f : frames) {
    if (f.kind != Frame::block || f.number == last) continue;  // not data, or a re-send
    // Set before the skip, so re-sends of the skipped block drop out too: 0 0 1 1 2 gives the data
    // of 1 and 2.
    last = f.number;
    if (skip) {
      skip = false;
      continue;
    }
    out += f.data;
  }
  return out;
}

bool namesAFile(const Frame& f) { return f.kind == Frame::block && f.number == 0 && f.size == 128 && f.data[0] != '\0'; }

// The literal is split because \x06C would be read as one hex escape.
std::string ackAll(const Frame& f, std::size_t) { return namesAFile(f) ? "\x06" "C" : "\x06"; }

std::string shape(const std::vector<Frame>& frames) {
  std::string out;
  for (const Frame& f : frames) {
    if (!out.empty()) out += ' ';
    switch (f.kind) {
      case Frame::block: out += std::to_string(f.number) + (f.size == 1024 ? "k" : ""); break;
      case Frame::eot: out += "E"; break;
      case Frame::abort: out += "A"; break;
      case Frame::other: out += "?"; break;
    }
  }
  return out;
}

}  // namespace kestamor::test
