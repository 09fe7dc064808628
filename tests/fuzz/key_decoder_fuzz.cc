// Any bytes from the sysop's terminal or the caller's line, arriving in any
// pieces at any times: every key the decoder gives is one character (never
// NUL from the terminal) or NUL + a scan code, a pending sequence always has a
// deadline in the future of its last byte, and once that deadline has passed
// nothing is left half-read.
#include <cstdint>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_support.h"
#include "platform/console/console.h"
#include "platform/console/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kestamor::fuzz::require;
  FuzzedDataProvider in(data, size);
  const int source = in.ConsumeIntegralInRange<int>(0, 2);  // terminal, UTF-8 terminal, caller's line
  const bool line = source == 2;
  kestamor::KeyDecoder decoder = line ? kestamor::KeyDecoder::callerLine() : kestamor::KeyDecoder(source == 1);
  std::int64_t now = 0;
  std::size_t fed = 0, keys = 0;
  auto drain = [&] {
    while (decoder.hasKey()) {
      std::string k = decoder.takeKey();
      require((k.size() == 1 && (line || k[0] != '\0')) || (k.size() == 2 && k[0] == '\0' && k[1] != '\0'),
              "a key is one character (NUL only from the line), or NUL + a scan code");
      ++keys;
    }
    require(decoder.takeKey().empty(), "no key when none waits");
  };
  while (in.remaining_bytes() > 0) {
    switch (in.ConsumeIntegralInRange<int>(0, 7)) {
      case 0:
        now += in.ConsumeIntegralInRange<std::int64_t>(0, 500);
        decoder.poll(now);
        break;
      case 1:
        decoder.reset();
        require(!decoder.hasKey() && decoder.deadline() == kestamor::kNoDeadline, "reset forgets everything");
        break;
      default: {
        std::string bytes = in.ConsumeRandomLengthString(64);
        fed += bytes.size();
        decoder.feed(bytes, now);
        std::int64_t d = decoder.deadline();
        require(d == kestamor::kNoDeadline || d >= now, "a pending sequence waits into the future");
        break;
      }
    }
    drain();
  }
  // Long after the last byte nothing may still be waiting for more.
  now += 10 * kestamor::KeyDecoder::kLineEscapeDelayMs;
  decoder.poll(now);
  drain();
  require(decoder.deadline() == kestamor::kNoDeadline, "a sequence ends once its delay has passed");
  (void)fed;
  (void)keys;
  return 0;
}
