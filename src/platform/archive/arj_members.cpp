// ARJ archives listed from their own headers: a chain of small headers,
// each followed by the member's packed bytes. Every read is bounded by the
// file; a header that does not fit ends the walk.
#include <cstring>
#include <vector>

#include "platform/archive/archive_file.h"
#include "platform/archive/archive_members.h"

namespace kestamor {
namespace {

using File = ArchiveFile;
constexpr auto le16 = le16At;
constexpr auto le32 = le32At;

constexpr std::uint32_t kArjMaxHeader = 2600;  // the format's own bound on a basic header

// An ARJ header at offset: 0x60 0xEA, the basic header's size (0: end of
// the archive), the basic header, its CRC, then extended headers (each a
// size, the bytes and a CRC) until a size of 0. *next: the offset after it.
bool readArjHeader(const File& f, std::uint64_t offset, std::vector<unsigned char>* basic, std::uint64_t* next) {
  unsigned char head[4];
  if (!f.read(offset, head, 4) || head[0] != 0x60 || head[1] != 0xEA) return false;
  std::uint32_t size = le16(head + 2);
  basic->clear();
  if (size == 0) {
    *next = offset + 4;
    return true;
  }
  if (size > kArjMaxHeader || size < 30) return false;
  basic->resize(size);
  if (!f.read(offset + 4, basic->data(), size)) return false;
  std::uint64_t at = offset + 4 + size + 4;
  for (int ext = 0; ext < 64; ++ext) {
    unsigned char s[2];
    if (!f.read(at, s, 2)) return false;
    at += 2;
    if (le16(s) == 0) {
      *next = at;
      return true;
    }
    at += le16(s) + 4u;
  }
  return false;
}

}  // namespace

bool walkArjMembers(ReadFile& file, const MemberVisitor& visit) {
  File f(file);
  std::vector<unsigned char> h;
  std::uint64_t at = 0;
  if (!readArjHeader(f, 0, &h, &at) || h.empty()) return false;  // the main header
  for (std::int64_t index = 0;; ++index) {
    std::uint64_t next = 0;
    if (!readArjHeader(f, at, &h, &next) || h.empty()) break;
    std::size_t first = h[0];
    if (first < 30 || first >= h.size()) break;
    ArchiveMember m;
    m.index = index;
    const unsigned char* name = h.data() + first;
    m.storedName.assign(reinterpret_cast<const char*>(name), strnlen(reinterpret_cast<const char*>(name), h.size() - first));
    int method = h[5];
    m.method = method == 0 ? "Stored" : "Arj-" + std::to_string(method);
    m.directory = h[6] == 3 || h[6] == 4;  // a directory or a volume label
    std::uint32_t stamp = le32(h.data() + 8);
    int hostOs = h[3];
    if (hostOs == 2 || hostOs == 8) {  // ARJ on UNIX and NeXT keeps the system's own time
      setUnixTime(m, static_cast<std::time_t>(stamp));
    } else {
      setDosTime(m, stamp >> 16, stamp & 0xFFFF);
    }
    m.packedSize = le32(h.data() + 12);
    m.size = le32(h.data() + 16);
    m.crc = le32(h.data() + 20);
    if (!visit(m)) break;
    at = next + m.packedSize;
  }
  return true;
}

}  // namespace kestamor
