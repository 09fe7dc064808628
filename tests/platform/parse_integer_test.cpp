#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/fs/dos_fs.h"
#include "platform/parse_integer.h"

namespace kestamor {
namespace {

struct ParseCase {
  std::string text;
  std::int32_t value;
};

TEST(ParseIntegerTest, ReadsNumbersAsTheConfigurationWritesThem) {
  const ParseCase cases[] = {
      {"", 0},
      {"   ", 0},
      {"  42", 42},
      {"12abc", 12},
      {"-7", -7},
      {"-", 0},
      {"  -", 0},
      {"- 5", 0},
      {"1,000", 1},
      {"&H1F", 31},
      {"&h1f", 31},
      {"&X10", 16},         // the letter after "&" is skipped, whatever it is
      {"&", 0},
      {"&H", 0},
      {"&HFFFFFFFF", -1},   // 32 bits, no overflow test
      {"&H-5", 0},          // no sign in hexadecimal; "-" ends the number
      {"&HG1", 1},          // a character above "9" that is no hex digit counts 0
      {"&H1:", 16},         // ":" is above "9": a digit of value 0
      {"&H1 2", 1},         // a blank is below "0": the number ends
      {"abc", 0},
      {"\t5", 0},           // only blanks are skipped
      {"007", 7},
      {"2147483647", 2147483647},
      {"2147483648", INT32_MIN},  // wraps modulo 2^32
      {"4294967297", 1},
      {"-2147483648", INT32_MIN},
      {"99999999999", 1215752191},
      {"12\xB1", 12},
      {std::string("3\0" "4", 3), 3},
  };
  for (const ParseCase& c : cases) EXPECT_EQ(parseInteger(c.text), c.value) << '"' << c.text << '"';
}

TEST(ParseIntegerTest, HexDigitsTakeEveryCharacterFromZeroUpward) {
  // Bytes above 127 are above "0" as well: they belong to the number.
  EXPECT_EQ(parseInteger("&H1\xB1" "1"), 0x101);
}

// Allowances, levels and counters: the same reading, but wide enough for any
// allowance a board writes and never wrapping.
TEST(ParseCountTest, ReadsLargeNumbersWithoutWrapping) {
  struct CountCase {
    std::string text;
    std::int64_t value;
  };
  const CountCase cases[] = {
      {"", 0},
      {"  42x", 42},
      {"-7", -7},
      {"2147484000", 2147484000},  // an allowance of 2,147,484 K as the door writes it
      {"4294967297", 4294967297},
      {"40000", 40000},            // a security level past 16 bits
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", INT64_MAX},   // too large: stays at the largest
      {"99999999999999999999999", INT64_MAX},
      {"-99999999999999999999999", -INT64_MAX},
      {"&H100000000", 0x100000000},
      {"&HG1", 1},
      {"- 5", 0},
  };
  for (const CountCase& c : cases) EXPECT_EQ(parseCount(c.text), c.value) << '"' << c.text << '"';
}

}  // namespace
}  // namespace kestamor
