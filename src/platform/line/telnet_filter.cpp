#include "platform/line/telnet_filter.h"

namespace kestamor {
namespace {

constexpr unsigned char kIac = 255;
constexpr unsigned char kSb = 250;
constexpr unsigned char kSe = 240;
constexpr unsigned char kWill = 251;  // WILL, WONT, DO, DONT: 251..254 and one option byte

}  // namespace

void TelnetDecoder::decode(std::string_view chunk, std::string& out) {
  for (char ch : chunk) {
    unsigned char c = static_cast<unsigned char>(ch);
    switch (state_) {
      case State::kCr:
        state_ = State::kData;
        if (c == 0) break;  // CR NUL is a bare CR
        [[fallthrough]];
      case State::kData:
        if (c == kIac) {
          state_ = State::kIac;
        } else {
          out.push_back(ch);
          if (c == '\r') state_ = State::kCr;
        }
        break;
      case State::kIac:
        if (c == kIac) {
          out.push_back(ch);
          state_ = State::kData;
        } else if (c == kSb) {
          state_ = State::kSub;
        } else if (c >= kWill && c < kIac) {
          state_ = State::kOption;
        } else {
          state_ = State::kData;  // a two-byte command (NOP, GA, AYT, ...)
        }
        break;
      case State::kOption:
        state_ = State::kData;
        break;
      case State::kSub:
        if (c == kIac) state_ = State::kSubIac;
        break;
      case State::kSubIac:
        // IAC SE ends the subnegotiation; IAC IAC is a data byte inside it.
        state_ = c == kSe ? State::kData : State::kSub;
        break;
    }
  }
}

std::string telnetEscape(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 8);
  for (char ch : bytes) {
    out.push_back(ch);
    if (static_cast<unsigned char>(ch) == kIac) out.push_back(ch);
  }
  return out;
}

}  // namespace kestamor
