#include "support/legacy_zip.h"

#include <array>

namespace kestamor::test {
namespace {

// Bits go out least significant first, as every one of these methods reads them.
class BitWriter {
 public:
  void put(std::uint32_t value, int bits) {
    for (int i = 0; i < bits; ++i) {
      if ((value >> i) & 1u) acc_ |= static_cast<std::uint8_t>(1u << used_);
      if (++used_ == 8) flushByte();
    }
  }
  std::string finish() {
    if (used_ > 0) flushByte();
    return std::move(out_);
  }

 private:
  void flushByte() {
    out_.push_back(static_cast<char>(acc_));
    acc_ = 0;
    used_ = 0;
  }
  std::string out_;
  std::uint8_t acc_ = 0;
  int used_ = 0;
};

void le16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void le32(std::string& out, std::uint32_t v) {
  le16(out, v & 0xFFFF);
  le16(out, v >> 16);
}

}  // namespace

std::uint32_t crc32Of(const std::string& data) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : data) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

std::string shrinkStream(const std::string& data) {
  // Each literal after the first adds one leaf to the decoder's table; a
  // partial clear (code 256, then 2) frees all of them, since no code the
  // stream sends ever has a child, well before code 511 is reached.
  constexpr int kLiteralsPerClear = 200;
  BitWriter w;
  int sinceClear = 0;
  for (unsigned char b : data) {
    if (sinceClear == kLiteralsPerClear) {
      w.put(256, 9);
      w.put(2, 9);
      sinceClear = 0;
    }
    w.put(b, 9);
    ++sinceClear;
  }
  return w.finish();
}

std::string reduceStream(const std::string& data) {
  BitWriter w;
  for (int set = 255; set >= 0; --set) w.put(0, 6);  // every follower set empty
  for (unsigned char b : data) {
    w.put(b, 8);
    if (b == 0x90) w.put(0, 8);  // the escape byte itself is the escape and a zero
  }
  return w.finish();
}

std::string implodeStream(const std::string& data) {
  std::string out;
  // Length and distance trees: 64 codes of 6 bits each, written as four
  // bytes of "16 codes of 6 bits" after a byte holding their count less one.
  for (int tree = 0; tree < 2; ++tree) {
    out.push_back(3);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(0xF5));
  }
  BitWriter w;
  for (unsigned char b : data) {
    w.put(1, 1);  // a literal
    w.put(b, 8);
  }
  return out + w.finish();
}

std::string legacyZip(const std::vector<LegacyMember>& members) {
  std::string out, central;
  constexpr std::uint32_t kDosTime = (10u << 11) | (30u << 5);          // 10:30:00
  constexpr std::uint32_t kDosDate = ((1993u - 1980u) << 9) | (6u << 5) | 15u;  // 1993-06-15
  for (const LegacyMember& m : members) {
    std::string packed;
    std::uint16_t flags = 0;
    switch (m.method) {
      case ZipMethod::stored: packed = m.data; break;
      case ZipMethod::shrink: packed = shrinkStream(m.data); break;
      case ZipMethod::reduce1:
      case ZipMethod::reduce2:
      case ZipMethod::reduce3:
      case ZipMethod::reduce4: packed = reduceStream(m.data); break;
      case ZipMethod::implode:
        packed = implodeStream(m.data);
        if (m.bigWindow) flags |= 2;
        break;
    }
    std::uint32_t crc = crc32Of(m.data);
    std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    auto common = [&](std::string& h) {
      le16(h, 10);  // version needed: 1.0
      le16(h, flags);
      le16(h, static_cast<std::uint16_t>(m.method));
      le16(h, kDosTime);
      le16(h, kDosDate);
      le32(h, crc);
      le32(h, static_cast<std::uint32_t>(packed.size()));
      le32(h, static_cast<std::uint32_t>(m.data.size()));
      le16(h, static_cast<std::uint32_t>(m.name.size()));
      le16(h, 0);  // no extra field
    };
    le32(out, 0x04034b50);
    common(out);
    out += m.name;
    out += packed;
    le32(central, 0x02014b50);
    le16(central, 10);  // made by MS-DOS, version 1.0
    common(central);
    le16(central, 0);  // comment length
    le16(central, 0);  // disk
    le16(central, 0);  // internal attributes
    le32(central, 0x20);  // archive bit
    le32(central, offset);
    central += m.name;
  }
  std::uint32_t centralAt = static_cast<std::uint32_t>(out.size());
  out += central;
  le32(out, 0x06054b50);
  le16(out, 0);
  le16(out, 0);
  le16(out, static_cast<std::uint32_t>(members.size()));
  le16(out, static_cast<std::uint32_t>(members.size()));
  le32(out, static_cast<std::uint32_t>(central.size()));
  le32(out, centralAt);
  le16(out, 0);
  return out;
}

}  // namespace kestamor::test
