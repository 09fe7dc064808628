#include "platform/archive/reduce_decoder.h"

#include <array>
#include <vector>

namespace kestamor {
namespace {

constexpr unsigned char kEscape = 144;  // DLE
constexpr std::size_t kWindow = 4096;   // the farthest a copy reaches (factor 4)

std::uint32_t crcUpdate(std::uint32_t crc, const unsigned char* data, std::size_t n) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  for (std::size_t i = 0; i < n; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

// Bits least significant first, the packed bytes read a piece at a time.
class BitReader {
 public:
  explicit BitReader(const PackedInput& input) : input_(input) {}

  // False when the packed bytes ended (or failed) first.
  bool get(int bits, unsigned* value) {
    while (have_ < bits) {
      if (at_ == end_ && !refill()) return false;
      acc_ |= static_cast<std::uint32_t>(buf_[at_++]) << have_;
      have_ += 8;
    }
    *value = acc_ & ((1u << bits) - 1);
    acc_ >>= bits;
    have_ -= bits;
    return true;
  }

 private:
  bool refill() {
    std::ptrdiff_t n = input_(buf_.data(), buf_.size());
    if (n <= 0) return false;
    at_ = 0;
    end_ = static_cast<std::size_t>(n);
    return true;
  }

  const PackedInput& input_;
  std::array<unsigned char, 16384> buf_{};
  std::size_t at_ = 0, end_ = 0;
  std::uint32_t acc_ = 0;
  int have_ = 0;
};

// The bits of an index into a follower set of n bytes: enough for n - 1,
// and at least one.
int indexBits(unsigned n) {
  int bits = 1;
  while ((1u << bits) < n) ++bits;
  return bits;
}

// The output side: a window of the last 4096 bytes (zeros before the
// start, as the method has it), passed on to the sink in pieces.
class Output {
 public:
  Output(std::uint64_t size, const ByteSink& sink) : left_(size), sink_(sink) { piece_.reserve(kPiece); }

  bool done() const { return left_ == 0; }
  // False when the sink wants no more.
  bool put(unsigned char c) {
    if (left_ == 0) return true;  // a copy running past the member's end
    window_[pos_++ % kWindow] = c;
    piece_.push_back(c);
    --left_;
    if (piece_.size() == kPiece || left_ == 0) return flush();
    return true;
  }
  bool copy(std::size_t distance, std::size_t length) {
    for (std::size_t i = 0; i < length && left_ > 0; ++i)
      if (!put(window_[(pos_ + kWindow - distance) % kWindow])) return false;
    return true;
  }
  std::uint32_t crc() const { return crc_ ^ 0xFFFFFFFFu; }

 private:
  static constexpr std::size_t kPiece = 65536;
  bool flush() {
    crc_ = crcUpdate(crc_, piece_.data(), piece_.size());
    bool more = sink_(reinterpret_cast<const char*>(piece_.data()), piece_.size());
    piece_.clear();
    return more;
  }

  std::uint64_t left_;
  const ByteSink& sink_;
  std::array<unsigned char, kWindow> window_{};
  std::uint64_t pos_ = 0;
  std::vector<unsigned char> piece_;
  std::uint32_t crc_ = 0xFFFFFFFFu;
};

// The first stage: each byte is coded by the set of bytes that may follow
// the byte before it.
class FollowerSets {
 public:
  // The sets, from byte 255 down to byte 0: a 6-bit count, then that many
  // bytes.
  bool read(BitReader& bits) {
    for (int j = 255; j >= 0; --j) {
      unsigned n = 0;
      if (!bits.get(6, &n)) return false;
      counts_[static_cast<std::size_t>(j)] = n;
      for (unsigned i = 0; i < n; ++i) {
        unsigned b = 0;
        if (!bits.get(8, &b)) return false;
        followers_[static_cast<std::size_t>(j)][i] = static_cast<unsigned char>(b);
      }
    }
    return true;
  }
  // The next byte of the follower-coded stream: a literal, or an index into
  // the set of the byte before.
  bool next(BitReader& bits, unsigned* c) {
    *c = 0;
    const unsigned n = counts_[last_];
    if (n == 0) {
      if (!bits.get(8, c)) return false;
    } else {
      unsigned literal = 0;
      if (!bits.get(1, &literal)) return false;
      if (literal) {
        if (!bits.get(8, c)) return false;
      } else {
        unsigned index = 0;
        if (!bits.get(indexBits(n), &index) || index >= n) return false;
        *c = followers_[last_][index];
      }
    }
    last_ = *c;
    return true;
  }

 private:
  std::array<std::array<unsigned char, 64>, 256> followers_{};
  std::array<unsigned, 256> counts_{};
  unsigned last_ = 0;  // the byte decoded before
};

}  // namespace

UnpackResult unreduce(int factor, std::uint64_t size, std::uint32_t crc, const PackedInput& input,
                      const ByteSink& sink) {
  if (factor < 1 || factor > 4) return UnpackResult::damaged;
  if (size == 0) return crc == 0 ? UnpackResult::ok : UnpackResult::damaged;
  BitReader bits(input);
  FollowerSets followers;
  if (!followers.read(bits)) return UnpackResult::damaged;

  const unsigned lengthMask = 0xFFu >> factor;
  Output out(size, sink);
  int state = 0;
  unsigned lead = 0, length = 0;
  while (!out.done()) {
    unsigned c = 0;
    if (!followers.next(bits, &c)) return UnpackResult::damaged;

    // The escapes within the follower-coded stream.
    bool more = true;
    switch (state) {
      case 0:
        if (c == kEscape)
          state = 1;
        else
          more = out.put(static_cast<unsigned char>(c));
        break;
      case 1:
        if (c == 0) {
          more = out.put(kEscape);
          state = 0;
        } else {
          lead = c;
          length = c & lengthMask;
          state = length == lengthMask ? 2 : 3;
        }
        break;
      case 2:
        length += c;
        state = 3;
        break;
      default: {
        std::size_t distance = ((lead >> (8 - factor)) << 8) + c + 1;
        more = out.copy(distance, length + 3);
        state = 0;
        break;
      }
    }
    if (!more) return UnpackResult::stopped;
  }
  return out.crc() == crc ? UnpackResult::ok : UnpackResult::damaged;
}

}  // namespace kestamor
