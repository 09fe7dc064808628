// ARC archives listed from their own headers: a chain of small fixed
// headers, each followed by the member's packed bytes. Every read is bounded
// by the file; a header that does not fit ends the walk.
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/archive/archive_file.h"
#include "platform/archive/archive_members.h"

namespace kestamor {
namespace {

using File = ArchiveFile;
constexpr auto le16 = le16At;
constexpr auto le32 = le32At;

}  // namespace

bool walkArcMembers(ReadFile& file, const MemberVisitor& visit) {
  File f(file);
  unsigned char first[2];
  if (!f.read(0, first, 2) || first[0] != 0x1A) return false;
  std::uint64_t at = 0;
  std::int64_t index = 0;
  for (;;) {
    unsigned char h[29];
    if (!f.read(at, h, 2) || h[0] != 0x1A || h[1] == 0) break;  // 0x1A 0: the end mark
    int method = h[1];
    std::size_t headerSize = method == 1 ? 25 : 29;  // the oldest stored form has no original size
    if (!f.read(at, h, headerSize)) break;
    std::uint32_t packed = le32(h + 15);
    if (method >= 20) {  // notes and subdirectories of later versions: not members
      at += headerSize + packed;
      continue;
    }
    ArchiveMember m;
    m.index = index++;
    m.storedName.assign(reinterpret_cast<const char*>(h + 2), strnlen(reinterpret_cast<const char*>(h + 2), 13));
    static const char* const kMethods[] = {"",        "Stored",  "Stored",  "Packed",  "Squeezd", "Crunchd",
                                           "Crunchd", "Crunchd", "Crunchd", "Squashd", "Crushed", "Distill"};
    m.method = method <= 11 ? kMethods[method] : "Unknown";
    setDosTime(m, le16(h + 19), le16(h + 21));
    m.crc = le16(h + 23);
    m.packedSize = packed;
    m.size = method == 1 ? packed : le32(h + 25);
    if (!visit(m)) break;
    at += headerSize + packed;
  }
  return true;
}

}  // namespace kestamor
