#pragma once
// An archive file as the format walkers read it: exactly n bytes at an
// offset, or nothing; every read is bounded by the file's size, so a header
// that points past the end fails its read instead of reading junk.
#include <cstddef>
#include <cstdint>
#include <string>

namespace kestamor {

class ArchiveFile {
 public:
  // Opens a Linux path without waiting on it (a FIFO cannot hold the door):
  // only a regular file is kept, else ok() is false.
  explicit ArchiveFile(const std::string& path);
  ~ArchiveFile();
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;

  bool ok() const { return fd_ >= 0; }
  std::uint64_t size() const { return size_; }
  bool read(std::uint64_t offset, void* out, std::size_t n) const;

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

inline std::uint32_t le16At(const unsigned char* p) { return static_cast<std::uint32_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t le32At(const unsigned char* p) { return le16At(p) | (le16At(p + 2) << 16); }
inline std::uint64_t le64At(const unsigned char* p) {
  return static_cast<std::uint64_t>(le32At(p)) | (static_cast<std::uint64_t>(le32At(p + 4)) << 32);
}

}  // namespace kestamor
