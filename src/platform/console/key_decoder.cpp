#include "platform/console/key_decoder.h"

#include <algorithm>
#include <array>

#include "platform/console/console.h"
#include "platform/cp437.h"

namespace kestamor {
namespace {

constexpr unsigned char kEsc = 27;

// ESC + key, as a terminal sends Alt + key: the PC keyboard's Alt scan codes.
struct AltKey {
  char ch;
  std::uint8_t scan;
};
constexpr std::array<AltKey, 47> kAltKeys = {{
    {'1', 120}, {'2', 121}, {'3', 122}, {'4', 123}, {'5', 124}, {'6', 125}, {'7', 126}, {'8', 127},
    {'9', 128}, {'0', 129}, {'-', 130}, {'=', 131},
    {'q', 16}, {'w', 17}, {'e', 18}, {'r', 19}, {'t', 20}, {'y', 21}, {'u', 22}, {'i', 23},
    {'o', 24}, {'p', 25}, {'[', 26}, {']', 27},
    {'a', 30}, {'s', 31}, {'d', 32}, {'f', 33}, {'g', 34}, {'h', 35}, {'j', 36}, {'k', 37},
    {'l', 38}, {';', 39}, {'\'', 40}, {'`', 41},
    {'\\', 43}, {'z', 44}, {'x', 45}, {'c', 46}, {'v', 47}, {'b', 48}, {'n', 49}, {'m', 50},
    {',', 51}, {'.', 52}, {'/', 53},
}};

int altScan(unsigned char b) {
  if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b - 'A' + 'a');  // Alt-Shift-D is Alt-D
  for (const AltKey& k : kAltKeys)
    if (static_cast<unsigned char>(k.ch) == b) return k.scan;
  return -1;
}

// Keys whose sequence ends in a letter: ESC [ A, ESC O A, and the same with
// modifier parameters (ESC [ 1 ; 5 A), which are ignored.
struct FinalKey {
  char final;
  bool plain;        // the key is the character `code` itself
  std::uint8_t code; // else NUL + scan code
};
constexpr std::array<FinalKey, 11> kCsiFinals = {{
    {'A', false, 72}, {'B', false, 80}, {'C', false, 77}, {'D', false, 75},  // cursor keys
    {'H', false, 71}, {'F', false, 79},                                      // Home, End
    {'Z', false, 15},                                                        // Shift-Tab
    {'P', false, 59}, {'Q', false, 60}, {'R', false, 61}, {'S', false, 62},  // F1..F4 with modifiers
}};
constexpr std::array<FinalKey, 28> kSs3Finals = {{
    {'A', false, 72}, {'B', false, 80}, {'C', false, 77}, {'D', false, 75},
    {'H', false, 71}, {'F', false, 79},
    {'P', false, 59}, {'Q', false, 60}, {'R', false, 61}, {'S', false, 62},
    // The keypad in application mode gives its own characters.
    {'M', true, '\r'}, {'X', true, '='}, {'j', true, '*'}, {'k', true, '+'}, {'l', true, ','},
    {'m', true, '-'}, {'n', true, '.'}, {'o', true, '/'},
    {'p', true, '0'}, {'q', true, '1'}, {'r', true, '2'}, {'s', true, '3'}, {'t', true, '4'},
    {'u', true, '5'}, {'v', true, '6'}, {'w', true, '7'}, {'x', true, '8'}, {'y', true, '9'},
}};

// ESC [ n ~ keys.
struct TildeKey {
  int param;
  std::uint8_t scan;
};
constexpr std::array<TildeKey, 22> kTildeKeys = {{
    {1, 71}, {7, 71}, {2, 82}, {3, 83}, {4, 79}, {8, 79}, {5, 73}, {6, 81},  // Home Ins Del End PgUp PgDn
    {11, 59}, {12, 60}, {13, 61}, {14, 62}, {15, 63},                        // F1..F5
    {17, 64}, {18, 65}, {19, 66}, {20, 67}, {21, 68},                        // F6..F10
    {23, 133}, {24, 134},                                                    // F11, F12
    {25, 84}, {26, 85},                                                      // Shift-F1, Shift-F2 (Linux console)
}};

// Sequences longer than this are no key; they are swallowed.
constexpr std::size_t kMaxParams = 32;

bool isParamByte(unsigned char b) { return b >= 0x20 && b <= 0x3F; }
bool isFinalByte(unsigned char b) { return b >= 0x40 && b <= 0x7E; }

}  // namespace

void KeyDecoder::feed(std::string_view bytes, std::int64_t nowMs) {
  poll(nowMs);  // an ESC that waited out its delay before these bytes is a key of its own
  for (char c : bytes) {
    lastByteMs_ = nowMs;
    step(static_cast<unsigned char>(c));
  }
}

void KeyDecoder::poll(std::int64_t nowMs) {
  if (nowMs < deadline()) return;
  switch (state_) {
    case State::escape:
      emit(static_cast<char>(kEsc));
      break;
    case State::csi:  // "ESC [" alone is Alt-[; a cut-off sequence is swallowed
      if (params_.empty()) line_ ? emit(static_cast<char>(kEsc)) : emitScan(static_cast<std::uint8_t>(altScan('[')));
      break;
    case State::ss3:
      if (params_.empty()) line_ ? emit(static_cast<char>(kEsc)) : emitScan(static_cast<std::uint8_t>(altScan('o')));
      break;
    default:
      break;
  }
  state_ = State::ground;
}

std::int64_t KeyDecoder::deadline() const {
  switch (state_) {
    case State::escape:
    case State::csi:
    case State::ss3:
    case State::linuxFn:
      return lastByteMs_ + (line_ ? kLineEscapeDelayMs : kEscapeDelayMs);
    default:
      return kNoDeadline;  // a UTF-8 character is always sent whole
  }
}

std::string KeyDecoder::takeKey() {
  if (keys_.empty()) return {};
  std::string key = std::move(keys_.front());
  keys_.pop_front();
  return key;
}

void KeyDecoder::reset() {
  state_ = State::ground;
  params_.clear();
  keys_.clear();
}

void KeyDecoder::step(unsigned char b) {
  switch (state_) {
    case State::ground: ground(b); break;
    case State::escape: escape(b); break;
    case State::csi: csi(b); break;
    case State::ss3: ss3(b); break;
    case State::linuxFn:  // the Linux console's F1..F5: ESC [ [ A .. ESC [ [ E
      state_ = State::ground;
      if (b >= 'A' && b <= 'E') emitScan(static_cast<std::uint8_t>(59 + (b - 'A')));
      else if (!isFinalByte(b)) ground(b);
      break;
    case State::utf8: utf8(b); break;
  }
}

void KeyDecoder::ground(unsigned char b) {
  if (line_) {
    // The caller's bytes are the door's keys as they are (CR, LF and NUL
    // included); only ESC may start a sequence and DEL is Backspace.
    if (b == kEsc) state_ = State::escape;
    else emit(static_cast<char>(b == 127 ? 8 : b));
    return;
  }
  if (b == kEsc) {
    state_ = State::escape;
  } else if (b == 8 || b == 127) {
    emit(8);
  } else if (b == '\r' || b == '\n') {
    emit('\r');
  } else if (b == 0) {
    // A lone NUL is no PC key (NUL only ever leads a scan code): dropped.
  } else if (b >= 0x80 && utf8Input_) {
    if (b >= 0xC2 && b <= 0xDF) {
      utf8Left_ = 1, utf8Min_ = 0x80, codePoint_ = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
      utf8Left_ = 2, utf8Min_ = 0x800, codePoint_ = b & 0x0Fu;
    } else if (b >= 0xF0 && b <= 0xF4) {
      utf8Left_ = 3, utf8Min_ = 0x10000, codePoint_ = b & 0x07u;
    } else {
      return;  // a stray continuation byte or an invalid lead byte
    }
    state_ = State::utf8;
  } else {
    emit(static_cast<char>(b));
  }
}

void KeyDecoder::escape(unsigned char b) {
  params_.clear();
  if (b == '[') {
    state_ = State::csi;
  } else if (b == 'O') {
    state_ = State::ss3;
  } else if (b == kEsc) {
    emit(static_cast<char>(kEsc));  // the first of two ESCs stands alone
  } else if (int scan = altScan(b); scan >= 0 && !line_) {
    emitScan(static_cast<std::uint8_t>(scan));
    state_ = State::ground;
  } else {
    // ESC before a key with no Alt form: both keys, in order.
    emit(static_cast<char>(kEsc));
    state_ = State::ground;
    ground(b);
  }
}

void KeyDecoder::csi(unsigned char b) {
  if (b == '[' && params_.empty()) {
    state_ = State::linuxFn;
  } else if (isParamByte(b)) {
    if (params_.size() <= kMaxParams) params_.push_back(static_cast<char>(b));
  } else if (isFinalByte(b)) {
    state_ = State::ground;
    finishCsi(b);
  } else {
    // A control byte inside a sequence cuts it off; the byte counts on its own.
    state_ = State::ground;
    ground(b);
  }
}

void KeyDecoder::finishCsi(unsigned char final) {
  if (params_.size() > kMaxParams) return;
  // Private sequences (ESC [ ? ..., ESC [ > ...) are terminal replies, not keys.
  if (!params_.empty() && (params_[0] < '0' || params_[0] > ';')) return;
  int first = 0;
  for (char c : params_) {
    if (c < '0' || c > '9') break;
    first = std::min(first * 10 + (c - '0'), 10000);
  }
  if (final == '~') {
    for (const TildeKey& k : kTildeKeys)
      if (k.param == first) return emitScan(k.scan);
    return;
  }
  for (const FinalKey& k : kCsiFinals)
    if (static_cast<unsigned char>(k.final) == final) return emitScan(k.code);
  // Anything else (focus reports, keypad centre, ...) is swallowed.
}

void KeyDecoder::ss3(unsigned char b) {
  if (isParamByte(b)) {  // modifier parameters of older terminals: ignored
    if (params_.size() <= kMaxParams) params_.push_back(static_cast<char>(b));
    return;
  }
  state_ = State::ground;
  if (!isFinalByte(b)) return ground(b);
  for (const FinalKey& k : kSs3Finals) {
    if (static_cast<unsigned char>(k.final) != b) continue;
    if (k.plain) emit(static_cast<char>(k.code));
    else emitScan(k.code);
    return;
  }
}

void KeyDecoder::utf8(unsigned char b) {
  if ((b & 0xC0) != 0x80) {  // the character was cut off: drop it, take b anew
    state_ = State::ground;
    return ground(b);
  }
  codePoint_ = (codePoint_ << 6) | (b & 0x3Fu);
  if (--utf8Left_ > 0) return;
  state_ = State::ground;
  bool valid = codePoint_ >= utf8Min_ && codePoint_ <= 0x10FFFF && (codePoint_ < 0xD800 || codePoint_ > 0xDFFF);
  if (!valid) return;
  // Only the upper half: a typed face glyph must not turn into a control key.
  if (auto byte = unicodeToCp437(codePoint_); byte && *byte >= 0x80) emit(static_cast<char>(*byte));
}

}  // namespace kestamor
