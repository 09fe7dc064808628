#pragma once
// ZIP archives listed, extracted and packed in process, so no command
// interpreter ever sees a name a caller typed. Paths here are Linux paths.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/read_file.h"

namespace kestamor {

// An archiver's verbose listing: a header line beginning " Length  Method",
// a line of dashes, one line per member whose last 12 characters hold the
// member's name column, then a line of dashes and the totals. A file that is
// missing, damaged or no ZIP archive gives no lines at all.
struct ZipListing {
  std::vector<std::string> lines;
  // For each line, the archive's index of the member it shows, or -1.
  std::vector<std::int64_t> memberIndex;
};

// The archive is read through a ReadFile (DosFs::openRead: a file of a
// directory or of a disc image); the path forms open a Linux file the same
// way.
ZipListing listZip(ReadFile& archive);
ZipListing listZip(const std::string& archivePath);

// The member's own name without any directory part: what is written, read
// and deleted in the work directory. Empty when the name has no usable part
// ("dir/", "..", names with NUL or control bytes are refused).
std::string bareMemberName(const std::string& nameInArchive);

// Results of extractMember and packFile.
enum class ZipResult { ok, notAnArchive, noSuchMember, tooLarge, writeFailed };

// Extracts member `index` into directory `destDir` under its bare name,
// stopping (and leaving nothing behind) once more than maxBytes would be
// written. *writtenName gets the bare name.
ZipResult extractMember(ReadFile& archive, std::int64_t index, const std::string& destDir, std::uint64_t maxBytes,
                        std::string* writtenName);
ZipResult extractMember(const std::string& archivePath, std::int64_t index, const std::string& destDir,
                        std::uint64_t maxBytes, std::string* writtenName);

// Packs one file into a new archive (replacing any old one), stored under its
// bare name.
ZipResult packFile(const std::string& archivePath, const std::string& filePath);

}  // namespace kestamor
