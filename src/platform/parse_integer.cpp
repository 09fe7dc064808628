// Numbers as the configuration, drop files and catalogues write them.
#include <cstdint>
#include <limits>

#include "platform/parse_integer.h"

namespace kestamor {

// Stops at the first character that cannot belong to the number; with no digits the result is 0.
std::int32_t parseInteger(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool hex = false;
  bool negative = false;
  if (i < text.size() && text[i] == '&') {
    hex = true;
    // For a lone "&" this passes the end, and the loop below then does not run.
    i += 2;  // "&H"
  } else if (i < text.size() && text[i] == '-') {
    negative = true;
    ++i;
  }
  std::uint32_t value = 0;
  for (; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < '0') break;
    if (!hex) {
      if (c > '9') break;
      // Unsigned, so too large a number wraps: "4294967295" comes out as -1.
      value = value * 10u + (c - '0');
      continue;
    }
    // In hexadecimal every character from "0" upward belongs to the number;
    // one that is no hex digit counts 0.
    std::uint32_t digit = 0;
    if (c <= '9')
      digit = c - '0';
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10u;
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10u;
    // "&H1G2" runs 1, 16, 258, the G counting as 0.
    value = value * 16u + digit;
  }
  // Negated while unsigned, so "-2147483648" does not overflow.
  if (negative) value = 0u - value;
  return static_cast<std::int32_t>(value);
}

// Same grammar as parseInteger, but a number too large stays at the limit instead of wrapping.
std::int64_t parseCount(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool hex = false;
  bool negative = false;
  if (i < text.size() && text[i] == '&') {
    hex = true;
    i += 2;
  } else if (i < text.size() && text[i] == '-') {
    negative = true;
    ++i;
  }
  constexpr std::uint64_t kMax = std::numeric_limits<std::int64_t>::max();
  const std::uint64_t base = hex ? 16u : 10u;
  std::uint64_t value = 0;
  for (; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < '0' || (!hex && c > '9')) break;
    std::uint64_t digit = 0;
    if (c <= '9')
      digit = c - '0';
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10u;
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10u;
    // Tested before multiplying, so nothing overflows. Once at kMax the value stays there whatever
    // digits follow, and its negation still fits in 64 bits.
    value = value > (kMax - digit) / base ? kMax : value * base + digit;
  }
  return negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
}

}  // namespace kestamor
