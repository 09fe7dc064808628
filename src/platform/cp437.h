#pragma once
// The door's texts are CP437 bytes; the sysop's terminal speaks Unicode. This
// is the one place the two meet, and only the console uses it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestamor {

// The Unicode code point of the glyph a PC shows for byte b: the face, card
// and arrow glyphs for 1..31, the house for 127, the accented letters, box
// drawing and shades above 127. Byte 0 is shown as a blank.
char32_t cp437ToUnicode(std::uint8_t b);

// The CP437 byte whose glyph is code point u, if there is one (keys typed on a
// UTF-8 terminal). Code points below 128 map to themselves.
std::optional<std::uint8_t> unicodeToCp437(char32_t u);

// Appends code point u as UTF-8.
void appendUtf8(std::string& out, char32_t u);

// A CP437 text as UTF-8, glyph by glyph.
std::string cp437ToUtf8(std::string_view text);

// A plain ASCII stand-in for byte b, for a terminal that cannot show Unicode.
char cp437ToAscii(std::uint8_t b);

}  // namespace kestamor
