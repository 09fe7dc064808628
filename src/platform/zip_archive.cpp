/*
 * Lists, extracts and packs ZIP archives through libzip. A listing pairs each text line with an
 * archive index, and that index is what extractMember takes to write the member to disk. Both use
 * bareMemberName, so a member the listing leaves out for its name cannot be extracted either. The
 * path forms open a ReadFile and keep it alive while the archive over it is in use.
 */
#include "platform/zip_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <ctime>
#include <memory>

#include "platform/zip_source.h"

namespace kestamor {
namespace {

struct ArchiveCloser {
  // zip_discard closes without writing anything back, which suits archives that are only read.
  void operator()(zip_t* z) const { zip_discard(z); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

Archive openArchive(ReadFile& file) { return Archive(openZipOver(file, ZIP_CHECKCONS)); }

std::string methodName(std::uint16_t method) {
  switch (method) {
    case ZIP_CM_STORE: return "Stored";
    case ZIP_CM_DEFLATE: return "Deflate";
    case ZIP_CM_DEFLATE64: return "Defl64";
    case ZIP_CM_BZIP2: return "BZip2";
    case ZIP_CM_LZMA: return "LZMA";
    case ZIP_CM_XZ: return "XZ";
    // Methods 1 and 6 are given by number; a member with no recorded method arrives here as 0 and
    // shows as "Stored".
    case 1: return "Shrunk";
    case 6: return "Implode";
    default: return "Unknown";
  }
}

std::string format(const char* fmt, auto... args) {
  // snprintf cuts a longer text at 159 bytes, so a very long member name loses its end in the
  // listing.
  char buf[160];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

}  // namespace

// Both separators count, since archives may hold either: "a\b/c.txt" gives "c.txt" and "dir/"
// gives an empty name.
std::string bareMemberName(const std::string& nameInArchive) {
  std::string name = nameInArchive;
  std::size_t cut = name.find_last_of("/\\");
  if (cut != std::string::npos) name = name.substr(cut + 1);
  if (name.empty() || name == "." || name == "..") return {};
  // The unsigned type matters: as signed values, bytes from 128 up would be negative and accented
  // names would be refused.
  for (unsigned char c : name)
    if (c < 32 || c == 127) return {};
  return name;
}

ZipListing listZip(const std::string& archivePath) {
  std::unique_ptr<ReadFile> file;
  if (openLinuxForReading(archivePath, &file) != 0) return {};
  return listZip(*file);
}

ZipListing listZip(ReadFile& archive) {
  ZipListing out;
  Archive z = openArchive(archive);
  if (!z) return out;
  zip_int64_t n = zip_get_num_entries(z.get(), 0);
  // Adds to both vectors together, so that they stay the same length and one position serves for
  // both.
  auto add = [&](std::string line, std::int64_t index) {
    out.lines.push_back(std::move(line));
    out.memberIndex.push_back(index);
  };
  add(" Length  Method   Size  Ratio   Date    Time    CRC-32     Name", -1);
  add(" ------  ------   ----  -----   ----    ----    ------     ----", -1);
  std::uint64_t totalSize = 0, totalComp = 0;
  int shown = 0;
  // i runs over the archive's own entries and is stored as it is, so skipped entries leave gaps in
  // memberIndex, not shifted numbers.
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    if (zip_stat_index(z.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0) continue;
    std::string bare = (st.valid & ZIP_STAT_NAME) ? bareMemberName(st.name) : std::string();
    if (bare.empty()) continue;  // directories and unusable names are not members one can read
    std::uint64_t size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    std::uint64_t comp = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
    // The percentage saved, with the packed share rounded to nearest: 1000 bytes packed to 255
    // give (25500 + 500) / 1000 = 26, so 74. A member that grew, 100 bytes to 110, comes out as
    // -10 and is shown as 0.
    int ratio = size == 0 ? 0 : static_cast<int>(100 - (comp * 100 + size / 2) / size);
    if (ratio < 0) ratio = 0;
    std::tm t{};
    std::time_t mtime = (st.valid & ZIP_STAT_MTIME) ? st.mtime : 0;
    localtime_r(&mtime, &t);
    add(format("%7llu  %-7s %6llu  %3d%%  %02d-%02d-%02d  %02d:%02d  %08lx   %s", static_cast<unsigned long long>(size),
               methodName((st.valid & ZIP_STAT_COMP_METHOD) ? st.comp_method : 0).c_str(),
               static_cast<unsigned long long>(comp), ratio, t.tm_mon + 1, t.tm_mday, t.tm_year % 100, t.tm_hour,
               t.tm_min, static_cast<unsigned long>((st.valid & ZIP_STAT_CRC) ? st.crc : 0), bare.c_str()),
        i);
    totalSize += size;
    totalComp += comp;
    ++shown;
  }
  // Worked out from the sums, not as a mean of the members' ratios, so large members weigh more.
  int totalRatio = totalSize == 0 ? 0 : static_cast<int>(100 - (totalComp * 100 + totalSize / 2) / totalSize);
  if (totalRatio < 0) totalRatio = 0;
  add(" ------          ------  ---                                  -------", -1);
  add(format("%7llu         %6llu  %3d%%                              %7d", static_cast<unsigned long long>(totalSize),
             static_cast<unsigned long long>(totalComp), totalRatio, shown),
      -1);
  return out;
}

ZipResult extractMember(const std::string& archivePath, std::int64_t index, const std::string& destDir,
                        std::uint64_t maxBytes, std::string* writtenName) {
  std::unique_ptr<ReadFile> file;
  if (openLinuxForReading(archivePath, &file) != 0) return ZipResult::notAnArchive;
  return extractMember(*file, index, destDir, maxBytes, writtenName);
}

ZipResult extractMember(ReadFile& archive, std::int64_t index, const std::string& destDir, std::uint64_t maxBytes,
                        std::string* writtenName) {
  Archive z = openArchive(archive);
  if (!z) return ZipResult::notAnArchive;
  zip_stat_t st;
  // The -1 that a listing gives its heading and total lines ends here as noSuchMember.
  if (index < 0 || zip_stat_index(z.get(), static_cast<zip_uint64_t>(index), 0, &st) != 0)
    return ZipResult::noSuchMember;
  std::string bare = (st.valid & ZIP_STAT_NAME) ? bareMemberName(st.name) : std::string();
  if (bare.empty()) return ZipResult::noSuchMember;
  // Set before the size check and the write, so the caller has the name for a tooLarge or
  // writeFailed result too.
  if (writtenName) *writtenName = bare;
  // Refuses early when the declared size is already too big, before a target file is created or
  // truncated.
  if ((st.valid & ZIP_STAT_SIZE) && st.size > maxBytes) return ZipResult::tooLarge;
  zip_file_t* f = zip_fopen_index(z.get(), static_cast<zip_uint64_t>(index), 0);
  if (f == nullptr) return ZipResult::notAnArchive;
  std::string target = destDir + "/" + bare;
  // O_TRUNC replaces an old file of the same name, while O_NOFOLLOW makes the open fail if the
  // name is a symbolic link, so the data cannot land elsewhere.
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    zip_fclose(f);
    return ZipResult::writeFailed;
  }
  ZipResult result = ZipResult::ok;
  std::uint64_t written = 0;
  char buf[65536];
  for (;;) {
    zip_int64_t got = zip_fread(f, buf, sizeof buf);
    if (got < 0) {
      result = ZipResult::notAnArchive;  // damaged data or a bad check value
      break;
    }
    if (got == 0) break;
    // Counted before the block is written, so the file never exceeds maxBytes. With a limit of
    // 100000, a second full block makes 131072 and none of it is written.
    written += static_cast<std::uint64_t>(got);
    if (written > maxBytes) {  // the header lied about the size: a zip bomb
      result = ZipResult::tooLarge;
      break;
    }
    // write may take less than asked, so the rest of the block is offered again. The break leaves
    // only this inner loop; the test after it ends the outer one.
    for (zip_int64_t done = 0; done < got;) {
      ssize_t w = ::write(fd, buf + done, static_cast<std::size_t>(got - done));
      if (w <= 0) {
        result = ZipResult::writeFailed;
        break;
      }
      done += w;
    }
    if (result != ZipResult::ok) break;
  }
  zip_fclose(f);
  // close can report a write error that was held back until then, but it must not replace an
  // earlier result.
  if (::close(fd) != 0 && result == ZipResult::ok) result = ZipResult::writeFailed;
  if (result != ZipResult::ok) ::unlink(target.c_str());
  return result;
}

ZipResult packFile(const std::string& archivePath, const std::string& filePath) {
  std::string bare = bareMemberName(filePath);
  struct stat st {};
  // Tested before the old archive is removed, so a missing or non-regular file leaves that archive
  // in place.
  if (bare.empty() || ::stat(filePath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return ZipResult::noSuchMember;
  ::unlink(archivePath.c_str());
  int err = 0;
  zip_t* z = zip_open(archivePath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (z == nullptr) return ZipResult::writeFailed;
  zip_source_t* src = zip_source_file(z, filePath.c_str(), 0, 0);  // length 0: to the end
  // A successful zip_file_add takes over the source; only after a failure must it be freed here.
  if (src == nullptr || zip_file_add(z, bare.c_str(), src, ZIP_FL_ENC_GUESS) < 0) {
    if (src) zip_source_free(src);
    zip_discard(z);
    return ZipResult::noSuchMember;
  }
  // The file is read and the archive written only in zip_close. When that fails the handle is
  // still open and has to be discarded.
  if (zip_close(z) != 0) {
    zip_discard(z);
    ::unlink(archivePath.c_str());
    return ZipResult::writeFailed;
  }
  return ZipResult::ok;
}

}  // namespace kestamor
