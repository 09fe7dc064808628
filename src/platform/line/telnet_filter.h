#pragma once
// Telnet's byte layer, for a caller whose line is a TCP connection: on the
// way in, commands and option negotiations (IAC ...) and the NUL a client
// sends after CR are dropped and a doubled 0xFF is one data byte; on the way
// out, every 0xFF is doubled. Nothing is negotiated: the board that handed
// over the connection has done that.
#include <string>
#include <string_view>

namespace kestamor {

class TelnetDecoder {
 public:
  // Appends the data bytes of chunk to out. Commands may be split across
  // chunks; the decoder remembers where it stopped.
  void decode(std::string_view chunk, std::string& out);

 private:
  enum class State { kData, kCr, kIac, kOption, kSub, kSubIac };
  State state_ = State::kData;
};

// bytes with every 0xFF doubled.
std::string telnetEscape(std::string_view bytes);

}  // namespace kestamor
