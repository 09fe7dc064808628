#include "download/sender_blocks.h"

#include <array>
#include <cstdio>

#include "download/file_sender.h"

namespace kestamor {

namespace {

// kCrcTables[k][x]: the register after the byte x followed by k zero bytes,
// from a register of 0. Table 0 is the usual byte step; with all eight the
// CRC takes eight bytes a step, which keeps a 1 KB block's check off the
// time between the receiver's ACK and the next block.
using CrcTables = std::array<std::array<std::uint16_t, 256>, 8>;

constexpr CrcTables makeCrcTables() {
  CrcTables t{};
  for (unsigned i = 0; i < 256; ++i) {
    std::uint16_t r = static_cast<std::uint16_t>(i << 8);
    for (int b = 0; b < 8; ++b) r = static_cast<std::uint16_t>(r & 0x8000 ? (r << 1) ^ 0x1021 : r << 1);
    t[0][i] = r;
  }
  for (std::size_t k = 1; k < 8; ++k)
    for (unsigned i = 0; i < 256; ++i) {
      std::uint16_t prev = t[k - 1][i];
      t[k][i] = static_cast<std::uint16_t>((prev << 8) ^ t[0][prev >> 8]);
    }
  return t;
}

constexpr CrcTables kCrcTables = makeCrcTables();

const unsigned char* bytesOf(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

std::uint16_t crc16(const unsigned char* data, std::size_t size) {
  const auto& t = kCrcTables;
  std::uint16_t crc = 0;
  std::size_t i = 0;
  // The register goes into the first two bytes of each eight; each byte then
  // adds what it leaves after the bytes behind it.
  for (; i + 8 <= size; i += 8) {
    const unsigned char* p = data + i;
    crc = static_cast<std::uint16_t>(t[7][(crc >> 8) ^ p[0]] ^ t[6][(crc & 0xFF) ^ p[1]] ^ t[5][p[2]] ^ t[4][p[3]] ^
                                     t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]]);
  }
  for (; i < size; ++i) crc = static_cast<std::uint16_t>((crc << 8) ^ t[0][((crc >> 8) ^ data[i]) & 0xFF]);
  return crc;
}

std::uint8_t sum8(const unsigned char* data, std::size_t size) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < size; ++i) sum += data[i];
  return static_cast<std::uint8_t>(sum);
}

std::string blockChecksum(std::string_view data) {
  if (data.empty()) return {};
  return std::string(1, static_cast<char>(sum8(bytesOf(data), data.size())));
}

std::string blockCrc(std::string_view data) {
  if (data.empty()) return {};
  std::uint16_t crc = crc16(bytesOf(data), data.size());
  return std::string{static_cast<char>(crc >> 8), static_cast<char>(crc & 0xFF)};
}

unsigned char* BlockFrame::prepare(std::size_t size, bool crc) {
  size_ = size;
  crc_ = crc;
  bytes_.resize(3 + size + (crc ? 2 : 1));
  return reinterpret_cast<unsigned char*>(bytes_.data() + 3);
}

void BlockFrame::seal(std::int64_t number) {
  auto wireNumber = static_cast<unsigned char>(number & 0xFF);
  bytes_[0] = size_ == 1024 ? wire::kStx : wire::kSoh;
  bytes_[1] = static_cast<char>(wireNumber);
  bytes_[2] = static_cast<char>(255 - wireNumber);
  const auto* data = reinterpret_cast<const unsigned char*>(bytes_.data() + 3);
  if (crc_) {
    std::uint16_t crc = crc16(data, size_);
    bytes_[3 + size_] = static_cast<char>(crc >> 8);
    bytes_[4 + size_] = static_cast<char>(crc & 0xFF);
  } else {
    bytes_[3 + size_] = static_cast<char>(sum8(data, size_));
  }
}

std::string_view displayNameOf(std::string_view fileName) {
  std::size_t cut = fileName.find_last_of("\\/");
  return cut == std::string_view::npos ? fileName : fileName.substr(cut + 1);
}

std::string blockZeroData(std::string_view fileName, std::int64_t size, std::int64_t modified) {
  std::string block(128, '\0');
  std::string_view name = displayNameOf(fileName);
  std::size_t first = name.find_first_not_of(' ');
  if (first == std::string_view::npos) return block;  // no name: the end of the batch
  name = name.substr(first, name.find_last_not_of(' ') - first + 1);
  std::string digits = std::to_string(size < 0 ? 0 : size);
  if (modified > 0) {
    char octal[32];
    std::snprintf(octal, sizeof octal, " %llo 100644", static_cast<unsigned long long>(modified));
    digits += octal;
  }
  // Name, NUL, the fields and at least one NUL after them must fit.
  std::size_t room = 128 - 2 - digits.size();
  if (name.size() > room) name = name.substr(0, room);
  block.replace(0, name.size(), name);
  block.replace(name.size() + 1, digits.size(), digits);
  return block;
}


}  // namespace kestamor
