#include "platform/archive/archive_file.h"

namespace kestamor {

bool ArchiveFile::read(std::uint64_t offset, void* out, std::size_t n) const {
  if (offset > size_ || n > size_ - offset) return false;
  std::size_t done = 0;
  while (done < n) {
    std::ptrdiff_t got =
        file_->readAt(static_cast<char*>(out) + done, n - done, static_cast<std::int64_t>(offset + done));
    if (got <= 0) return false;  // a read error, or the file shrank under us
    done += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace kestamor
