/*
 * Walks a ZIP archive's members for a visitor and unpacks one of them into a sink. Each call opens
 * the archive afresh and closes it on return, so the index in ArchiveMember is all that links a
 * walk to a later unpackZipMember on the same path.
 */
#include <zip.h>

#include <ctime>
#include <memory>

#include "platform/archive_members.h"

namespace kestamor {
namespace {

struct ArchiveCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

Archive openArchive(const std::string& path) {
  int err = 0;
  return Archive(zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err));
}

// The four Reduce methods are numbered 2 to 5, so each name's digit is one less than its method
// number.
std::string methodName(std::uint16_t method) {
  switch (method) {
    case ZIP_CM_STORE: return "Stored";
    case 1: return "Shrunk";
    case 2: return "Reduce1";
    case 3: return "Reduce2";
    case 4: return "Reduce3";
    case 5: return "Reduce4";
    case 6: return "Implode";
    case ZIP_CM_DEFLATE: return "Deflate";
    case ZIP_CM_DEFLATE64: return "Defl64";
    case ZIP_CM_BZIP2: return "BZip2";
    case ZIP_CM_LZMA: return "LZMA";
    case ZIP_CM_XZ: return "XZ";
    default: return "Unknown";
  }
}

}  // namespace

// False means only that the archive could not be opened; a visitor that stops the walk early still
// gets true.
bool walkZipMembers(const std::string& path, const MemberVisitor& visit) {
  Archive z = openArchive(path);
  if (!z) return false;
  zip_int64_t n = zip_get_num_entries(z.get(), 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    // Raw names: the archive's own code page 437 bytes, as the caller's
    // terminal shows them, never libzip's conversion to UTF-8.
    if (zip_stat_index(z.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &st) != 0) continue;
    ArchiveMember m;
    m.index = i;
    if (st.valid & ZIP_STAT_NAME) m.storedName = st.name;
    // ZIP marks a folder by a trailing slash in its name; a backslash is accepted too. The empty
    // test comes first because back() needs a character.
    m.directory = !m.storedName.empty() && (m.storedName.back() == '/' || m.storedName.back() == '\\');
    m.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    m.packedSize = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
    std::uint16_t method = (st.valid & ZIP_STAT_COMP_METHOD) ? st.comp_method : 0;
    m.method = methodName(method);
    // The 0 asks libzip about decompression, so this tells whether unpackZipMember can handle the
    // method.
    m.inProcess = zip_compression_method_supported(method, 0) != 0;
    m.crc = (st.valid & ZIP_STAT_CRC) ? st.crc : 0;
    std::tm t{};
    std::time_t mtime = (st.valid & ZIP_STAT_MTIME) ? st.mtime : 0;
    localtime_r(&mtime, &t);
    // tm counts years from 1900 and months from 0.
    m.year = t.tm_year + 1900;
    m.month = t.tm_mon + 1;
    m.day = t.tm_mday;
    m.hour = t.tm_hour;
    m.minute = t.tm_min;
    if (!visit(m)) break;
  }
  return true;
}

UnpackResult unpackZipMember(const std::string& path, std::int64_t index, const ByteSink& sink) {
  Archive z = openArchive(path);
  if (!z || index < 0 || index >= zip_get_num_entries(z.get(), 0)) return UnpackResult::noSuchMember;
  zip_file_t* f = zip_fopen_index(z.get(), static_cast<zip_uint64_t>(index), 0);
  if (f == nullptr) return UnpackResult::damaged;
  UnpackResult result = UnpackResult::ok;
  char buf[65536];
  for (;;) {
    zip_int64_t got = zip_fread(f, buf, sizeof buf);
    if (got < 0) {
      result = UnpackResult::damaged;  // damaged data or a bad check value
      break;
    }
    if (got == 0) break;
    // Blocks reach the sink before the whole member has been checked, so after damaged the sink
    // may already hold part of the data.
    if (!sink(buf, static_cast<std::size_t>(got))) {
      result = UnpackResult::stopped;
      break;
    }
  }
  // The member is closed before z goes out of scope and discards the archive it belongs to.
  zip_fclose(f);
  return result;
}

}  // namespace kestamor
