#pragma once
// The character layer for a caller whose terminal speaks UTF-8: the door's
// CP437 bytes go out as their Unicode characters and what the caller types
// comes back as CP437 bytes. It sits on top of the line (and so above the
// telnet byte layer of a telnet socket); a transfer switches it off, so the
// sender and the external Zmodem see an 8-bit clean line.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/line/line.h"

namespace kestamor {

// The door's bytes as UTF-8. Bytes 128-255, byte 127 and the control bytes
// that a PC shows as glyphs (the arrows of the CD menu, the faces, ...)
// become their Unicode characters; NUL, BEL, BS, TAB, LF, FF, CR and escape
// sequences (ESC with what belongs to it) pass untouched. Sequences may be
// split across calls.
class Cp437ToUtf8Encoder {
 public:
  void encode(std::string_view bytes, std::string& out);
  // Forget a sequence begun (the next byte is text again).
  void reset() { state_ = State::kText; }

 private:
  enum class State { kText, kEscape, kControlSequence };
  State state_ = State::kText;
};

// What a UTF-8 terminal sends, as CP437 bytes. ASCII passes; a character
// with a CP437 glyph above 127 becomes that byte; one without is dropped.
// Bytes that are not well-formed UTF-8 (a terminal sending CP437 after all)
// pass as they are. A character may be split across calls: its first bytes
// wait for the rest.
class Utf8ToCp437Decoder {
 public:
  void decode(std::string_view bytes, std::string& out);
  // Whether the first bytes of a character are waiting for the rest.
  bool pending() const { return have_ != 0; }
  // Hands the waiting bytes on as they are.
  void flush(std::string& out);

 private:
  void finish(std::string& out);
  unsigned char seq_[4] = {};
  int have_ = 0;
  int need_ = 0;
};

// A line with the character layer on top. Everything but the bytes is the
// inner line's; setTransferMode calls nest.
class Utf8Line final : public Line {
 public:
  explicit Utf8Line(std::unique_ptr<Line> inner);

  int pollFd() const override { return inner_->pollFd(); }
  void setCarrierWatch(int mode) override { inner_->setCarrierWatch(mode); }
  int charsWaiting() override;
  int readChar() override;
  void transmit(std::string_view bytes) override;
  bool carrierLost() const override { return inner_->carrierLost(); }
  void drain() override { inner_->drain(); }
  void discardInput() override;
  void closePort() override { inner_->closePort(); }
  int childInFd() const override { return inner_->childInFd(); }
  int childOutFd() const override { return inner_->childOutFd(); }
  // A child program's relay is the inner line's: ZUP.BAT's bytes never pass
  // this layer.
  std::optional<LineRelay> childRelay() override { return inner_->childRelay(); }
  void hangingUp() override { inner_->hangingUp(); }
  void setTransferMode(bool on) override;

  Line& inner() { return *inner_; }

 private:
  bool transcoding() const { return transferDepth_ == 0; }
  // Moves what the inner line has into the folded bytes.
  void fill();

  std::unique_ptr<Line> inner_;
  Cp437ToUtf8Encoder encoder_;
  Utf8ToCp437Decoder decoder_;
  std::string in_;  // folded, not yet read, from inHead_
  std::size_t inHead_ = 0;
  int transferDepth_ = 0;
};

}  // namespace kestamor
