// Which kind of archive a file is, from its first bytes.
#include "platform/archive/archive_file.h"
#include "platform/archive/archive_members.h"

namespace kestamor {

ArchiveFormat detectArchiveFormat(ReadFile& file) {
  ArchiveFile f(file);
  unsigned char b[8] = {};
  if (!f.read(0, b, f.size() < 8 ? static_cast<std::size_t>(f.size()) : 8)) return ArchiveFormat::none;
  if (f.size() >= 2 && b[0] == 0x60 && b[1] == 0xEA) return ArchiveFormat::arj;
  if (f.size() >= 7 && b[2] == '-' && b[6] == '-' && (b[3] == 'l' || b[3] == 'p')) return ArchiveFormat::lzh;
  if (f.size() >= 2 && b[0] == 0x1A && b[1] <= 11) return ArchiveFormat::arc;
  return ArchiveFormat::zip;
}

}  // namespace kestamor
