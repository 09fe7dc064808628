#include "support/legacy_lzh.h"

#include <algorithm>
#include <cstdint>

namespace kestamor::test {
namespace {

// LZH streams are read most significant bit first.
class MsbBitWriter {
 public:
  void put(std::uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      acc_ = static_cast<std::uint8_t>((acc_ << 1) | ((value >> i) & 1u));
      if (++used_ == 8) {
        out_.push_back(static_cast<char>(acc_));
        acc_ = 0;
        used_ = 0;
      }
    }
  }
  std::string finish() {
    if (used_ > 0) put(0, 8 - used_);
    return std::move(out_);
  }

 private:
  std::string out_;
  std::uint8_t acc_ = 0;
  int used_ = 0;
};

std::uint16_t crc16Of(const std::string& data) {
  std::uint16_t crc = 0;
  for (unsigned char b : data) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

void le16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void le32(std::string& out, std::uint32_t v) {
  le16(out, v & 0xFFFF);
  le16(out, v >> 16);
}

}  // namespace

std::string lh5Stream(const std::string& data) {
  constexpr std::size_t kBlock = 4096;
  MsbBitWriter w;
  for (std::size_t at = 0; at < data.size(); at += kBlock) {
    std::size_t n = std::min(kBlock, data.size() - at);
    w.put(static_cast<std::uint32_t>(n), 16);  // commands in this block
    // The table that codes the code lengths: one symbol only, "length 8"
    // (symbol 8 + 2), which then takes no bits at all.
    w.put(0, 5);
    w.put(10, 5);
    // The literal and length table: 256 symbols, each read as that one symbol.
    w.put(256, 9);
    // The offset table: one symbol, never used.
    w.put(0, 4);
    w.put(0, 4);
    // All 256 codes are 8 bits long, so each byte's code is the byte.
    for (std::size_t i = 0; i < n; ++i) w.put(static_cast<unsigned char>(data[at + i]), 8);
  }
  return w.finish();
}

std::string lzhArchive(const std::vector<LzhMember>& members) {
  std::string out;
  constexpr std::uint32_t kDosTime = (10u << 11) | (30u << 5);
  constexpr std::uint32_t kDosDate = ((1993u - 1980u) << 9) | (6u << 5) | 15u;
  for (const LzhMember& m : members) {
    std::string packed = m.stored ? m.data : lh5Stream(m.data);
    std::string h;  // the level-0 header from its method on
    h += m.stored ? "-lh0-" : "-lh5-";
    le32(h, static_cast<std::uint32_t>(packed.size()));
    le32(h, static_cast<std::uint32_t>(m.data.size()));
    le16(h, kDosTime);
    le16(h, kDosDate);
    h.push_back(0x20);  // archive attribute
    h.push_back(0);     // header level 0
    h.push_back(static_cast<char>(m.name.size()));
    h += m.name;
    le16(h, crc16Of(m.data));
    unsigned sum = 0;
    for (unsigned char b : h) sum += b;
    out.push_back(static_cast<char>(h.size()));
    out.push_back(static_cast<char>(sum & 0xFF));
    out += h;
    out += packed;
  }
  out.push_back(0);  // end of archive
  return out;
}

}  // namespace kestamor::test
