/*
 * Tests the pieces a block transfer is built from, without a line or a door: the two block checks,
 * the framing of a data block, block 0 with its file details, and the printed form of numbers. The
 * CRC is held against a second, slower calculation as well as a known value. The frame test then
 * relies on the check functions, so a fault in those is best looked for in their own tests first.
 */
#include <gtest/gtest.h>

#include <random>

#include "core/config_files.h"
#include "download/file_sender.h"
#include "download/sender_blocks.h"

namespace kestamor {
namespace {

// The byte step without a table, as the receiver's side would compute it.
std::uint16_t referenceCrc(std::string_view data) {
  // The register starts at 0. A single byte 0x01 gives 0x0001 after the first xor, 0x1001 after
  // the shift by 12 and 0x1021 after the shift by 5, which is the CRC's polynomial.
  std::uint16_t crc = 0;
  for (unsigned char b : data) {
    crc = static_cast<std::uint16_t>(crc >> 8 | crc << 8);
    crc ^= b;
    crc ^= static_cast<std::uint16_t>((crc & 0xFF) >> 4);
    crc ^= static_cast<std::uint16_t>(crc << 12);
    crc ^= static_cast<std::uint16_t>((crc & 0xFF) << 5);
  }
  return crc;
}

TEST(BlockCheckTest, KnownValues) {
  // The digits add up to 477, or 0x1DD, and the checksum keeps the low byte 0xDD. Where the
  // expected CRC comes from blockCrc itself, only the checksum is really tested.
  struct Case {
    std::string data, crc, sum;
  } cases[] = {
      {"123456789", "\x31\xC3", "\xDD"},
      {"", "", ""},
      {std::string(1, '\0'), std::string(2, '\0'), std::string(1, '\0')},
      {std::string(128, '\x1A'), blockCrc(std::string(128, '\x1A')), std::string(1, '\0')},  // 128 * 26 = 13 * 256
      {"\xFF\x01", blockCrc("\xFF\x01"), std::string(1, '\0')},                             // the sum wraps
  };
  for (const Case& c : cases) {
    EXPECT_EQ(blockCrc(c.data), c.crc) << c.data;
    EXPECT_EQ(blockChecksum(c.data), c.sum) << c.data;
  }
}

TEST(BlockCheckTest, CrcAgreesWithTheByteStepOnRandomBlocks) {
  // The fixed seed gives the same blocks on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  // Around the eight bytes the table step takes at once, and the block sizes.
  for (int n : {1, 2, 7, 8, 9, 15, 16, 17, 127, 128, 1024, 1029}) {
    std::string data(static_cast<std::size_t>(n), '\0');
    for (char& c : data) c = static_cast<char>(rng());
    std::uint16_t want = referenceCrc(data);
    // The CRC is expected with its high byte first.
    EXPECT_EQ(blockCrc(data), (std::string{static_cast<char>(want >> 8), static_cast<char>(want & 0xFF)})) << n;
  }
}

TEST(BlockFrameTest, HeaderNumberComplementAndCheck) {
  // Only the low byte of the block number goes on the wire: 256 becomes 0, and 70000, which is
  // 0x11170, becomes 0x70.
  struct Case {
    std::size_t size;
    std::int64_t number;
    bool crc;
    char header;
    unsigned char wireNumber;
  } cases[] = {
      {128, 1, false, 1, 1}, {1024, 255, true, 2, 255}, {1024, 256, true, 2, 0}, {128, 0, true, 1, 0}, {128, 70000, false, 1, 0x70},
  };
  for (const Case& c : cases) {
    BlockFrame frame;
    unsigned char* data = frame.prepare(c.size, c.crc);
    for (std::size_t i = 0; i < c.size; ++i) data[i] = static_cast<unsigned char>(i * 3);
    // Sealing comes after the data has been filled in, because the check at the end of the frame
    // covers those bytes.
    frame.seal(c.number);
    std::string_view b = frame.bytes();
    ASSERT_EQ(b.size(), 3 + c.size + (c.crc ? 2 : 1));
    EXPECT_EQ(b[0], c.header);
    EXPECT_EQ(static_cast<unsigned char>(b[1]), c.wireNumber);
    EXPECT_EQ(static_cast<unsigned char>(b[2]), 255 - c.wireNumber);
    std::string_view payload = b.substr(3, c.size);
    EXPECT_EQ(b.substr(3 + c.size), c.crc ? blockCrc(payload) : blockChecksum(payload)) << c.number;
  }
}

TEST(BlockZeroTest, NameSizeAndFill) {
  using namespace std::string_literals;
  // The name loses its path and outer blanks but keeps its case. A time of zero or less leaves out
  // both date and mode, and a name with nothing left gives a block of zeros.
  struct Case {
    std::string fileName;
    std::int64_t size;
    std::int64_t modified;  // seconds since 1970; 0 unknown
    std::string start;
  } cases[] = {
      {"C:\\WORK\\FOO.ZIP", 1234, 0, "FOO.ZIP\0" "1234\0"s},
      {"E:\\005A\\GAME.ZIP    ", 0, 0, "GAME.ZIP\0" "0\0"s},
      {"  SPACED.TXT ", 7, 0, "SPACED.TXT\0" "7\0"s},
      {"/srv/cd/lower.txt", 70000, 0, "lower.txt\0" "70000\0"s},
      {"MiXeD.Txt", 5, 0, "MiXeD.Txt\0" "5\0"s},
      // The date in octal and the mode of a plain rw-r--r-- file.
      {"E:\\005A\\GAME.ZIP    ", 4096, 1000000000, "GAME.ZIP\0" "4096 7346545000 100644\0"s},
      {"OLD.ZIP", 1, 1, "OLD.ZIP\0" "1 1 100644\0"s},
      {"NEG.ZIP", 1, -5, "NEG.ZIP\0" "1\0"s},
      {"", 0, 1000000000, std::string(128, '\0')},
      {"WORK\\   ", 9, 0, std::string(128, '\0')},
  };
  for (const Case& c : cases) {
    std::string block = blockZeroData(c.fileName, c.size, c.modified);
    ASSERT_EQ(block.size(), 128u);
    EXPECT_EQ(block.substr(0, c.start.size()), c.start) << c.fileName;
    EXPECT_EQ(block.find_first_not_of('\0', c.start.size()), std::string::npos) << c.fileName;
  }
}

TEST(BlockZeroTest, AnOverlongNameIsCutSoTheFieldsStillFit) {
  struct Case {
    std::int64_t modified;
    std::string fields;
  } cases[] = {{0, "123456789"}, {1000000000, "123456789 7346545000 100644"}};
  for (const Case& c : cases) {
    std::string block = blockZeroData(std::string(200, 'N'), 123456789, c.modified);
    ASSERT_EQ(block.size(), 128u);
    std::size_t nul = block.find('\0');
    ASSERT_NE(nul, std::string::npos);
    EXPECT_EQ(block.substr(nul + 1), c.fields + std::string(128 - nul - 1 - c.fields.size(), '\0'));
    // Name, NUL, fields and NUL fill the block exactly: 9 characters of fields leave 117 for the
    // name, and 27 leave 99.
    EXPECT_EQ(nul + 1 + c.fields.size() + 1, 128u);
  }
}

TEST(NumberFormTest, LeadingBlankUnlessNegative) {
  EXPECT_EQ(numberForm(0), " 0");
  EXPECT_EQ(numberForm(1150), " 1150");
  EXPECT_EQ(numberForm(-3), "-3");
  EXPECT_EQ(numberForm(70000), " 70000");
}

}  // namespace
}  // namespace kestamor
