/*
 * Pins the CP437 conversions from three sides: a table of known glyphs, a round trip through
 * Unicode for bytes 1 to 255, and spot checks of the UTF-8 and ASCII text forms.
 */
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace kestamor {
namespace {

TEST(Cp437, GlyphsTheDoorDraws) {
  struct Case {
    // An int so that a failure prints the number; a uint8_t would stream as a character.
    int byte;
    char32_t unicode;
  };
  const std::vector<Case> cases = {
      {0, U' '},       {'A', U'A'},     {'~', U'~'},     {1, U'\u263A'},  {24, U'\u2191'},
      {25, U'\u2193'}, {16, U'\u25BA'}, {127, U'\u2302'}, {0x80, U'\u00C7'}, {0xB0, U'\u2591'},
      {0xB1, U'\u2592'}, {0xB2, U'\u2593'}, {0xB3, U'\u2502'}, {0xBA, U'\u2551'}, {0xBB, U'\u2557'},
      {0xC4, U'\u2500'}, {0xC9, U'\u2554'}, {0xCD, U'\u2550'}, {0xDA, U'\u250C'}, {0xD9, U'\u2518'},
      {0xDB, U'\u2588'}, {0xDF, U'\u2580'}, {0xE1, U'\u00DF'}, {0xE4, U'\u03A3'}, {0xFE, U'\u25A0'},
      {0xFF, U'\u00A0'},
  };
  for (const Case& c : cases)
    EXPECT_EQ(static_cast<std::uint32_t>(cp437ToUnicode(static_cast<std::uint8_t>(c.byte))),
              static_cast<std::uint32_t>(c.unicode))
        << c.byte;
}

TEST(Cp437, EveryByteHasItsOwnGlyphAndMapsBack) {
  std::set<char32_t> seen;
  // Starts at 1 because byte 0 gives a space, as byte 32 does, and would break uniqueness.
  for (int b = 1; b < 256; ++b) {
    char32_t u = cp437ToUnicode(static_cast<std::uint8_t>(b));
    EXPECT_TRUE(seen.insert(u).second) << "two bytes share a glyph: " << b;
    // Byte 0xFF just passes: its U+00A0 is the first value after the 0x80 to 0x9F controls.
    EXPECT_TRUE(u >= 0x20 && u != 0x7F && !(u >= 0x80 && u < 0xA0)) << "control character for " << b;
    auto back = unicodeToCp437(u);
    ASSERT_TRUE(back.has_value()) << b;
    EXPECT_EQ(*back, b);
  }
  EXPECT_FALSE(unicodeToCp437(U'\u20AC').has_value());  // euro sign
}

TEST(Cp437, TextsBecomeUtf8) {
  EXPECT_EQ(cp437ToUtf8("\xC9\xCD\xBB"), "\u2554\u2550\u2557");
  // The literal is split because a hex escape takes every hex digit after it, so "\xB1b" would
  // read as 0xB1B.
  EXPECT_EQ(cp437ToUtf8("a\xB1" "b"), "a\u2592b");
  EXPECT_EQ(cp437ToUtf8(""), "");
}

TEST(Cp437, AsciiStandIns) {
  EXPECT_EQ(cp437ToAscii('Q'), 'Q');
  EXPECT_EQ(cp437ToAscii(0xC4), '-');
  EXPECT_EQ(cp437ToAscii(0xB3), '|');
  EXPECT_EQ(cp437ToAscii(0xC9), '+');
  EXPECT_EQ(cp437ToAscii(0xB1), '#');
  EXPECT_EQ(cp437ToAscii(0x82), 'e');
  for (int b = 0; b < 256; ++b) {
    char c = cp437ToAscii(static_cast<std::uint8_t>(b));
    EXPECT_TRUE(c >= 32 && c < 127) << b;
  }
}

}  // namespace
}  // namespace kestamor
