/*
 * Translates text from left to right: at each position the glyph table is tried first, and an
 * ASCII byte that matches no entry is copied as it is. "ESC[K" thus becomes the bytes 1B 5B 4B.
 */
#include "support/notation.h"

#include <stdexcept>
#include <utility>

namespace kestamor::test {

std::string notation(std::string_view text) {
  static const std::pair<std::string_view, char> kGlyphs[] = {
      {"ESC", '\x1b'}, {"╓", '\xD6'}, {"─", '\xC4'}, {"┤", '\xB4'}, {"├", '\xC3'}, {"┬", '\xC2'},
      {"┐", '\xBF'},   {"║", '\xBA'}, {"│", '\xB3'}, {"╚", '\xC8'}, {"═", '\xCD'}, {"╧", '\xCF'},
      {"╛", '\xBE'},   {"▒", '\xB1'}, {"█", '\xDB'}, {"↑", '\x18'}, {"↓", '\x19'},
  };
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    bool matched = false;
    for (const auto& [glyph, byte] : kGlyphs) {
      if (text.substr(i, glyph.size()) == glyph) {
        out.push_back(byte);
        i += glyph.size();
        matched = true;
        break;
      }
    }
    if (matched) continue;
    // A glyph missing from the table begins with a UTF-8 byte of 0x80 or more, so it throws
    // instead of leaking raw bytes.
    if (static_cast<unsigned char>(text[i]) >= 0x80) throw std::invalid_argument("glyph without a CP437 form");
    out.push_back(text[i++]);
  }
  return out;
}

}  // namespace kestamor::test
