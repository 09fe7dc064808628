#pragma once
// An archive file as the format walkers read it: exactly n bytes at an
// offset, or nothing; every read is bounded by the file's size, so a header
// that points past the end fails its read instead of reading junk. The file
// itself is a ReadFile (DosFs::openRead): a file of a directory drive or a
// window of a disc image, read where it lies.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/fs/read_file.h"

namespace kestamor {

class ArchiveFile {
 public:
  // Reads through file, which must outlive this object.
  explicit ArchiveFile(ReadFile& file)
      : file_(&file), size_(file.size() > 0 ? static_cast<std::uint64_t>(file.size()) : 0) {}

  std::uint64_t size() const { return size_; }
  bool read(std::uint64_t offset, void* out, std::size_t n) const;
  ReadFile& file() const { return *file_; }

 private:
  ReadFile* file_;
  std::uint64_t size_;
};

inline std::uint32_t le16At(const unsigned char* p) { return static_cast<std::uint32_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t le32At(const unsigned char* p) { return le16At(p) | (le16At(p + 2) << 16); }
inline std::uint64_t le64At(const unsigned char* p) {
  return static_cast<std::uint64_t>(le32At(p)) | (static_cast<std::uint64_t>(le32At(p + 4)) << 32);
}

}  // namespace kestamor
