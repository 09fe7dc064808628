// Any text as a number of the configuration, the drop files and the
// catalogues: parseInteger never reads past the text and agrees with a plain
// restatement of its rule worked in 64 bits; the 16-bit and rounded forms
// built on it stay in range.
#include <cstdint>
#include <string_view>

#include "core/config_files.h"
#include "core/drop_files.h"
#include "fuzz_support.h"
#include "platform/fs/dos_fs.h"
#include "platform/parse_integer.h"

namespace {

// The rule written the long way: a 64-bit sum reduced modulo 2^32 at the end.
std::int32_t model(std::string_view t) {
  std::size_t i = t.find_first_not_of(' ');
  if (i == std::string_view::npos) return 0;
  bool hex = t[i] == '&';
  bool negative = !hex && t[i] == '-';
  i += hex ? 2 : negative ? 1 : 0;
  std::uint64_t v = 0;
  for (; i < t.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(t[i]);
    if (c < '0' || (!hex && c > '9')) break;
    unsigned d = 0;
    if (c <= '9') d = c - '0';
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    v = (v * (hex ? 16u : 10u) + d) & 0xFFFFFFFFu;
  }
  if (negative) v = (0x100000000ull - v) & 0xFFFFFFFFu;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  using kestamor::fuzz::require;
  require(kestamor::parseInteger(text) == model(text), "parseInteger follows its rule");
  std::int16_t low = kestamor::lineValue(text);
  std::string clean = kestamor::cleanLine(text);
  require(low == static_cast<std::int16_t>(kestamor::parseInteger(clean)), "lineValue is the low 16 bits");
  if (auto r = kestamor::roundedValue(text)) require(*r >= -32768 && *r <= 32767, "rounded value fits");
  std::string form = kestamor::numberForm(low);
  require(kestamor::parseInteger(form) == low, "a number form reads back as itself");
  return 0;
}
