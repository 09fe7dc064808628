#include "platform/line/utf8_line.h"

#include <algorithm>
#include <optional>

#include "platform/cp437.h"

namespace kestamor {
namespace {

constexpr unsigned char kEsc = 0x1B;

// Control bytes a terminal acts on the way a PC's screen did: they keep
// their meaning. Every other byte below 32 is a glyph on a PC (a UTF-8
// terminal would act on it, or drop it, instead of showing it).
bool keepsMeaning(unsigned char b) {
  switch (b) {
    case 0x00: case 0x07: case 0x08: case 0x09: case 0x0A: case 0x0C: case 0x0D: case kEsc: return true;
    default: return false;
  }
}

}  // namespace

void Cp437ToUtf8Encoder::encode(std::string_view bytes, std::string& out) {
  for (char ch : bytes) {
    unsigned char b = static_cast<unsigned char>(ch);
    switch (state_) {
      case State::kEscape:
        if (b == '[') {
          out.push_back(ch);
          state_ = State::kControlSequence;
          continue;
        }
        if (b >= 0x20 && b <= 0x2F) {  // intermediate bytes: the sequence goes on
          out.push_back(ch);
          continue;
        }
        if (b >= 0x30 && b <= 0x7E) {  // the final byte of a short form (ESC J, ESC F)
          out.push_back(ch);
          state_ = State::kText;
          continue;
        }
        state_ = State::kText;  // no sequence after all: the byte is text
        break;
      case State::kControlSequence:
        if (b >= 0x20 && b <= 0x3F) {  // parameters and intermediates
          out.push_back(ch);
          continue;
        }
        if (b >= 0x40 && b <= 0x7E) {  // the final byte
          out.push_back(ch);
          state_ = State::kText;
          continue;
        }
        state_ = State::kText;
        break;
      case State::kText:
        break;
    }
    if (b == kEsc) {
      out.push_back(ch);
      state_ = State::kEscape;
    } else if ((b >= 0x20 && b < 0x7F) || keepsMeaning(b)) {
      out.push_back(ch);
    } else {
      appendUtf8(out, cp437ToUnicode(b));
    }
  }
}

void Utf8ToCp437Decoder::flush(std::string& out) {
  for (int i = 0; i < have_; ++i) out.push_back(static_cast<char>(seq_[i]));
  have_ = need_ = 0;
}

void Utf8ToCp437Decoder::finish(std::string& out) {
  char32_t u = 0;
  if (need_ == 2) u = seq_[0] & 0x1Fu;
  if (need_ == 3) u = seq_[0] & 0x0Fu;
  if (need_ == 4) u = seq_[0] & 0x07u;
  for (int i = 1; i < need_; ++i) u = (u << 6) | (seq_[i] & 0x3Fu);
  static constexpr char32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
  bool wellFormed = u >= kLeast[need_] && u <= 0x10FFFF && !(u >= 0xD800 && u <= 0xDFFF);
  if (!wellFormed) return flush(out);
  have_ = need_ = 0;
  // Only the glyphs above 127: a typed arrow or face must not arrive as a
  // control byte.
  std::optional<std::uint8_t> b = unicodeToCp437(u);
  if (b && *b >= 0x80) out.push_back(static_cast<char>(*b));
}

void Utf8ToCp437Decoder::decode(std::string_view bytes, std::string& out) {
  for (char ch : bytes) {
    unsigned char b = static_cast<unsigned char>(ch);
    if (have_ != 0) {
      if ((b & 0xC0) == 0x80) {
        seq_[have_++] = b;
        if (have_ == need_) finish(out);
        continue;
      }
      flush(out);  // cut short: what came is not UTF-8
    }
    if (b < 0x80) {
      out.push_back(ch);
    } else if (b >= 0xC2 && b <= 0xF4) {
      seq_[0] = b;
      have_ = 1;
      need_ = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    } else {
      out.push_back(ch);  // a byte no character begins with
    }
  }
}

Utf8Line::Utf8Line(std::unique_ptr<Line> inner) : inner_(std::move(inner)) {}

void Utf8Line::fill() {
  constexpr std::size_t kMaxFolded = 64 * 1024;
  if (inHead_ > 0 && inHead_ == in_.size()) {
    in_.clear();
    inHead_ = 0;
  }
  while (in_.size() - inHead_ < kMaxFolded && inner_->charsWaiting() != 0) {
    char b = static_cast<char>(inner_->readChar());
    if (transcoding())
      decoder_.decode(std::string_view(&b, 1), in_);
    else
      in_.push_back(b);
  }
}

// The carrier is asked about before the inner line is emptied, not after:
// asking reads ahead on a device line, and a key read ahead then would sit
// in the inner line's buffer, behind a poll that no longer wakes for it.
int Utf8Line::charsWaiting() {
  if (inner_->carrierLost()) return 0;
  fill();
  return static_cast<int>(std::min<std::size_t>(in_.size() - inHead_, 1u << 30));
}

int Utf8Line::readChar() {
  if (inner_->carrierLost()) return 0;
  if (inHead_ == in_.size()) fill();
  if (inHead_ == in_.size()) return 0;
  return static_cast<unsigned char>(in_[inHead_++]);
}

void Utf8Line::transmit(std::string_view bytes) {
  if (!transcoding()) return inner_->transmit(bytes);
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  encoder_.encode(bytes, out);
  inner_->transmit(out);
}

void Utf8Line::discardInput() {
  inner_->discardInput();
  in_.clear();
  inHead_ = 0;
  std::string dropped;
  decoder_.flush(dropped);
}

void Utf8Line::setTransferMode(bool on) {
  bool was = transcoding();
  transferDepth_ += on ? 1 : -1;
  if (transferDepth_ < 0) transferDepth_ = 0;
  if (was == transcoding()) return;
  // The first bytes of a character typed just before go on as they came; the
  // terminal's escape state is not known across a transfer.
  decoder_.flush(in_);
  encoder_.reset();
}

}  // namespace kestamor
