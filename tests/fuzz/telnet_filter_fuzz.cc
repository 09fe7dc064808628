// Any bytes from a telnet caller: the decoder gives the same data however the
// bytes are cut into reads, never more bytes than came in, and what the door
// escapes on the way out decodes back to itself.
#include <cstdint>
#include <string>
#include <string_view>

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_support.h"
#include "platform/line/telnet_filter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kestamor::fuzz::require;
  FuzzedDataProvider in(data, size);
  std::string bytes = in.ConsumeRandomLengthString(4096);

  kestamor::TelnetDecoder whole;
  std::string once;
  whole.decode(bytes, once);
  require(once.size() <= bytes.size(), "decoding never adds bytes");

  kestamor::TelnetDecoder pieces;
  std::string split;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t n = in.ConsumeIntegralInRange<std::size_t>(1, 16);
    pieces.decode(std::string_view(bytes).substr(pos, n), split);
    pos += n;
  }
  require(split == once, "reads cut anywhere decode alike");

  // The door's own output: every byte survives the round trip, except the NUL
  // that a telnet client puts after CR (dropped on the way in by design).
  std::string own = in.ConsumeRemainingBytesAsString();
  std::string expected;
  for (std::size_t i = 0; i < own.size(); ++i)
    if (!(own[i] == '\0' && i > 0 && own[i - 1] == '\r')) expected.push_back(own[i]);
  kestamor::TelnetDecoder back;
  std::string decoded;
  back.decode(kestamor::telnetEscape(own), decoded);
  require(decoded == expected, "escaped output decodes to itself");
  return 0;
}
