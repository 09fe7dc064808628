#pragma once
// ZIP archives as the MS-DOS archivers of the early nineties wrote them:
// Shrink, Reduce and Implode members, encoded here because no archiver on
// this machine makes them. The encoders only need to be valid, not good:
// Shrink sends every byte as a literal 9-bit code and clears the code table
// partly before it fills; Reduce sends literals and copies of repeated runs
// through follower sets built from the stream itself; Implode has no literal tree, so every byte is a flag bit
// and 8 raw bits, after a length tree and a distance tree in the header.
#include <cstdint>
#include <string>
#include <vector>

namespace kestamor::test {

enum class ZipMethod : std::uint16_t {
  stored = 0,
  shrink = 1,
  reduce1 = 2,
  reduce2 = 3,
  reduce3 = 4,
  reduce4 = 5,
  implode = 6,
};

struct LegacyMember {
  std::string name;  // the archive's own bytes (CP437), as written
  std::string data;
  ZipMethod method = ZipMethod::implode;
  // Implode only: the 8 KiB window instead of the 4 KiB one (a header flag).
  bool bigWindow = false;
};

// The compressed stream of one member.
std::string shrinkStream(const std::string& data);
// Reduce with factor 1 to 4 (the method's number less one); each byte's
// follower set holds at most followersKept bytes (0: every set empty, so
// every byte goes out as 8 raw bits; at most 32, as the method allows).
std::string reduceStream(const std::string& data, int factor, std::size_t followersKept = 32);
std::string implodeStream(const std::string& data);

// A whole archive: local headers, data, central directory, end record.
std::string legacyZip(const std::vector<LegacyMember>& members);

std::uint32_t crc32Of(const std::string& data);

}  // namespace kestamor::test
