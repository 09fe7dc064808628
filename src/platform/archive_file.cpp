/*
 * Opens a regular file and reads exact ranges from it with pread, so reads share no file position.
 */
#include "platform/archive_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kestamor {

ArchiveFile::ArchiveFile(const std::string& path) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat st {};
  if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd_);
    fd_ = -1;
  }
  size_ = fd_ >= 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

ArchiveFile::~ArchiveFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool ArchiveFile::read(std::uint64_t offset, void* out, std::size_t n) const {
  // Subtracting keeps offset + n from wrapping: with size 100, offset 90 and n 20, 20 > 10 refuses
  // the read.
  if (fd_ < 0 || offset > size_ || n > size_ - offset) return false;
  std::size_t done = 0;
  while (done < n) {
    ssize_t got = ::pread(fd_, static_cast<char*>(out) + done, n - done, static_cast<off_t>(offset + done));
    // Zero here means the file has shrunk since its size was taken.
    if (got <= 0) {
      if (got < 0 && errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace kestamor
