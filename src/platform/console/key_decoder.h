#pragma once
// Turns the bytes of the sysop's terminal (in raw mode) into the door's key
// forms: one character for an ordinary key, NUL + scan code for an extended
// one (72 cursor up, 80 cursor down, 32 Alt-D, ...). It does no I/O and reads
// no clock: bytes come in with the time they arrived, and a lone ESC becomes
// the ESC key once poll() is told its delay has passed.
//
// The caller's line has a decoder of its own (callerLine()): there only the
// sequences of cursor and function keys (ESC "[" or ESC "O" and a final
// byte) make one key; ESC before any other byte is the ESC key and that
// byte, as the caller typed them; every other byte is a key as it came,
// except DEL (127), which terminals send for Backspace.
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace kestamor {

class KeyDecoder {
 public:
  // How long an ESC waits for the rest of a sequence. A terminal writes a
  // cursor key's sequence in one go, so its bytes arrive together even over
  // a network hop; 100 ms leaves room for a sequence split by a busy machine
  // or a slow link (a split cursor key read as ESC would end the CD menu),
  // and is still too short for the sysop to notice on a lone ESC.
  static constexpr std::int64_t kEscapeDelayMs = 100;

  // utf8Input: the terminal sends characters above 127 as UTF-8; they are
  // turned back into CP437 bytes (and dropped when CP437 has no such glyph).
  // Otherwise such bytes pass as they are.
  explicit KeyDecoder(bool utf8Input = false) : utf8Input_(utf8Input) {}

  // A caller's bytes cross a modem or a network, where a sequence may be
  // split between two packets: the wait for its rest is longer, and a lone
  // ESC still acts well within a second.
  static constexpr std::int64_t kLineEscapeDelayMs = 250;
  static KeyDecoder callerLine() {
    KeyDecoder d;
    d.line_ = true;
    return d;
  }

  // Bytes that arrived at nowMs.
  void feed(std::string_view bytes, std::int64_t nowMs);
  // Completes a sequence whose delay has passed by nowMs (the lone ESC).
  void poll(std::int64_t nowMs);
  // When poll() must be called next; kNoDeadline when nothing is pending.
  std::int64_t deadline() const;

  bool hasKey() const { return !keys_.empty(); }
  // The oldest decoded key, or "" when there is none.
  std::string takeKey();
  // Forgets half-read sequences and waiting keys (the terminal was lent out).
  void reset();

 private:
  enum class State { ground, escape, csi, ss3, linuxFn, utf8 };
  void step(unsigned char b);
  void ground(unsigned char b);
  void escape(unsigned char b);
  void csi(unsigned char b);
  void ss3(unsigned char b);
  void utf8(unsigned char b);
  void finishCsi(unsigned char final);
  void emit(char c) { keys_.emplace_back(1, c); }
  void emitScan(std::uint8_t scan) { keys_.push_back(std::string{'\0', static_cast<char>(scan)}); }

  bool utf8Input_;
  bool line_ = false;  // the caller's line (see above)
  State state_ = State::ground;
  std::int64_t lastByteMs_ = 0;
  std::string params_;       // parameter and intermediate bytes of a sequence
  char32_t codePoint_ = 0;   // UTF-8 character being read
  int utf8Left_ = 0;
  char32_t utf8Min_ = 0;
  std::deque<std::string> keys_;
};

}  // namespace kestamor
