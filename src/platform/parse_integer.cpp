// Numbers as the configuration, drop files and catalogues write them.
#include <cstdint>

#include "platform/dos_fs.h"

namespace kestamor {

std::int32_t parseInteger(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool hex = false;
  bool negative = false;
  if (i < text.size() && text[i] == '&') {
    hex = true;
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
    value = value * 16u + digit;
  }
  if (negative) value = 0u - value;
  return static_cast<std::int32_t>(value);
}

}  // namespace kestamor
