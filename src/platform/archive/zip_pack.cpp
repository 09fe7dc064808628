/*
 * Writes a one-member ZIP archive through libzip, checking the input before the old archive is
 * removed and deleting the new one if closing it fails.
 */
#include "platform/archive/zip_pack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include "platform/archive/archive_reader.h"

namespace kestamor {

ZipResult packFile(const std::string& archivePath, const std::string& filePath) {
  std::string bare = bareMemberName(filePath);
  struct stat st {};
  if (bare.empty() || ::stat(filePath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return ZipResult::noSuchMember;
  ::unlink(archivePath.c_str());
  int err = 0;
  zip_t* z = zip_open(archivePath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (z == nullptr) return ZipResult::writeFailed;
  zip_source_t* src = zip_source_file(z, filePath.c_str(), 0, 0);  // length 0: to the end
  if (src == nullptr || zip_file_add(z, bare.c_str(), src, ZIP_FL_ENC_CP437) < 0) {
    if (src) zip_source_free(src);
    zip_discard(z);
    return ZipResult::noSuchMember;
  }
  // libzip reads the file and writes the archive only here; a failed close leaves z open, so it
  // must still be discarded.
  if (zip_close(z) != 0) {
    zip_discard(z);
    ::unlink(archivePath.c_str());
    return ZipResult::writeFailed;
  }
  return ZipResult::ok;
}

}  // namespace kestamor
