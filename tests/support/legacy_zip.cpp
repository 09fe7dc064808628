#include "support/legacy_zip.h"

#include <algorithm>
#include <array>
#include <vector>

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

namespace {

// The escapes of the Reduce stream: literal bytes (144 doubled with a zero)
// and copies of at least three earlier bytes, found by a plain search of
// the window. A copy's first byte must not be 0 (that is the escaped 144),
// so a three-byte copy from the nearest 256 bytes is sent as literals.
std::string reduceEscapes(const std::string& data, int factor) {
  const std::size_t mask = 0xFFu >> factor;
  const std::size_t farthest = std::size_t{256} << factor;
  const std::size_t longest = mask + 255 + 3;
  std::string out;
  for (std::size_t i = 0; i < data.size();) {
    std::size_t bestLength = 0, bestDistance = 0;
    for (std::size_t d = 1; d <= farthest && d <= i; ++d) {
      std::size_t n = 0;
      while (n < longest && i + n < data.size() && data[i + n] == data[i + n - d]) ++n;
      if (n > bestLength) {
        bestLength = n;
        bestDistance = d;
      }
    }
    const std::size_t high = (bestDistance - 1) >> 8;
    if (bestLength >= 3 && !(bestLength == 3 && high == 0)) {
      std::size_t extra = bestLength - 3;
      std::size_t low = std::min(extra, mask);
      out.push_back(static_cast<char>(0x90));
      out.push_back(static_cast<char>((high << (8 - factor)) | low));
      if (low == mask) out.push_back(static_cast<char>(extra - mask));
      out.push_back(static_cast<char>((bestDistance - 1) & 0xFF));
      i += bestLength;
      continue;
    }
    out.push_back(data[i]);
    if (static_cast<unsigned char>(data[i]) == 0x90) out.push_back(0);
    ++i;
  }
  return out;
}

int followerBits(std::size_t n) {
  int bits = 1;
  while ((std::size_t{1} << bits) < n) ++bits;
  return bits;
}

}  // namespace

std::string reduceStream(const std::string& data, int factor, std::size_t followersKept) {
  const std::string escaped = reduceEscapes(data, factor);
  // Each byte's followers, the most frequent first (ties by value), at most
  // followersKept of them.
  std::array<std::array<int, 256>, 256> seen{};
  unsigned char last = 0;
  for (char ch : escaped) {
    auto c = static_cast<unsigned char>(ch);
    ++seen[last][c];
    last = c;
  }
  std::array<std::vector<unsigned char>, 256> sets;
  for (std::size_t j = 0; j < 256; ++j) {
    std::vector<unsigned char>& set = sets[j];
    for (std::size_t c = 0; c < 256; ++c)
      if (seen[j][c] > 0) set.push_back(static_cast<unsigned char>(c));
    std::stable_sort(set.begin(), set.end(), [&](unsigned char a, unsigned char b) { return seen[j][a] > seen[j][b]; });
    if (set.size() > followersKept) set.resize(followersKept);
  }
  BitWriter w;
  for (int j = 255; j >= 0; --j) {
    const std::vector<unsigned char>& set = sets[static_cast<std::size_t>(j)];
    w.put(static_cast<std::uint32_t>(set.size()), 6);
    for (unsigned char c : set) w.put(c, 8);
  }
  last = 0;
  for (char ch : escaped) {
    auto c = static_cast<unsigned char>(ch);
    const std::vector<unsigned char>& set = sets[last];
    if (set.empty()) {
      w.put(c, 8);
    } else if (auto at = std::find(set.begin(), set.end(), c); at != set.end()) {
      w.put(0, 1);
      w.put(static_cast<std::uint32_t>(at - set.begin()), followerBits(set.size()));
    } else {
      w.put(1, 1);
      w.put(c, 8);
    }
    last = c;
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
      case ZipMethod::reduce4:
        packed = reduceStream(m.data, static_cast<int>(m.method) - 1);
        break;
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
