#pragma once
// The pieces of the sender's wire format: block framing, the block checks and
// the YModem header block.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestamor {

namespace wire {
constexpr char kSoh = 1;
constexpr char kStx = 2;
constexpr char kEot = 4;
constexpr int kAck = 6;
constexpr char kBs = 8;
constexpr int kNak = 0x15;
constexpr int kCan = 0x18;
constexpr int kCrcStart = 'C';
constexpr int kStreamStart = 'G';
constexpr char kFill = 0x1A;
}  // namespace wire

// 8 CAN and 5 BS: the receiver gives up and its line editor is cleared.
inline constexpr std::string_view kAbortSequence{"\x18\x18\x18\x18\x18\x18\x18\x18\x08\x08\x08\x08\x08", 13};

// CRC-16 with polynomial 0x1021, initial value 0, unreflected.
std::uint16_t crc16(const unsigned char* data, std::size_t size);
std::uint8_t sum8(const unsigned char* data, std::size_t size);

// One block on the wire: header (SOH or STX, number, complement), data, check.
// The data are written in place so a block costs no copy before it is sent.
class BlockFrame {
 public:
  // Makes room for size (128 or 1024) data bytes and returns where they go.
  unsigned char* prepare(std::size_t size, bool crc);
  // Writes the header for the wire number (low 8 bits) and the check.
  void seal(std::int64_t number);
  std::string_view bytes() const { return bytes_; }
  std::size_t dataSize() const { return size_; }

 private:
  std::string bytes_;
  std::size_t size_ = 0;
  bool crc_ = false;
};

// The file name after its directory path: the text after the last "\" (or,
// for a Linux path, "/").
std::string_view displayNameOf(std::string_view fileName);
// The 128 data bytes of YModem block 0: the bare name with leading and
// trailing blanks removed, NUL, the size in decimal, and when the file's
// modification time is known (seconds since 1970, above 0) a blank, that
// time in octal, a blank and the mode 100644 in octal (a plain file, rw-r--r--),
// so the receiver keeps the disc's date; then NUL fill. An empty name gives
// the end-of-batch block of 128 NULs. A name too long for the block is cut so
// that the fields after it still fit.
std::string blockZeroData(std::string_view fileName, std::int64_t size, std::int64_t modified = 0);

}  // namespace kestamor
