// Any bytes through the UTF-8 caller's layer: the door's output and what a
// caller types give the same result however they are cut into pieces; the
// output of the door is well-formed UTF-8 and never
// holds the byte telnet doubles; what a caller types folds to no more bytes
// than came in.
#include <cstdint>
#include <string>
#include <string_view>

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_support.h"
#include "platform/line/utf8_line.h"

namespace {

// Well-formed UTF-8: every lead byte has its continuation bytes.
bool wellFormed(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int more = c < 0x80 ? 0 : c >= 0xC2 && c < 0xE0 ? 1 : c >= 0xE0 && c < 0xF0 ? 2 : c >= 0xF0 && c < 0xF5 ? 3 : -1;
    if (more < 0 || s.size() - i <= static_cast<std::size_t>(more)) return false;
    for (int k = 1; k <= more; ++k)
      if ((static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0xC0) != 0x80) return false;
    i += static_cast<std::size_t>(more) + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kestamor::fuzz::require;
  FuzzedDataProvider in(data, size);
  std::string door = in.ConsumeRandomLengthString(4096);

  kestamor::Cp437ToUtf8Encoder whole;
  std::string once;
  whole.encode(door, once);
  kestamor::Cp437ToUtf8Encoder pieces;
  std::string split;
  for (std::size_t pos = 0; pos < door.size();) {
    std::size_t n = in.ConsumeIntegralInRange<std::size_t>(1, 16);
    pieces.encode(std::string_view(door).substr(pos, n), split);
    pos += n;
  }
  require(split == once, "the door's output cut anywhere encodes alike");
  require(once.find('\xFF') == std::string::npos, "no byte for telnet to double");
  // An escape sequence passes only ASCII; everything else is text.
  require(wellFormed(once), "the output is well-formed UTF-8");

  std::string typed = in.ConsumeRemainingBytesAsString();
  kestamor::Utf8ToCp437Decoder all;
  std::string folded;
  all.decode(typed, folded);
  all.flush(folded);
  require(folded.size() <= typed.size(), "folding never adds bytes");
  kestamor::Utf8ToCp437Decoder bits;
  std::string foldedSplit;
  for (std::size_t pos = 0; pos < typed.size(); pos += 3) bits.decode(std::string_view(typed).substr(pos, 3), foldedSplit);
  bits.flush(foldedSplit);
  require(foldedSplit == folded, "keys cut anywhere fold alike");
  return 0;
}
