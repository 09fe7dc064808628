#include "download/sender_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kestamor {

namespace {
constexpr std::size_t kPiece = 64 * 1024;
}

SenderFile::~SenderFile() { close(); }

SenderFile::OpenResult SenderFile::open(const std::string& path) {
  close();
  error_ = 0;
  if (path.empty()) return OpenResult::missing;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error_ = errno;
    return error_ == ENOENT || error_ == ENOTDIR || error_ == ENAMETOOLONG ? OpenResult::missing : OpenResult::failed;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return OpenResult::missing;
  }
  fd_ = fd;
  size_ = st.st_size;
  modified_ = st.st_mtim.tv_sec > 0 ? st.st_mtim.tv_sec : 0;
  buffer_.resize(kPiece);
  begin_ = end_ = 0;
  ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
  return OpenResult::opened;
}

std::ptrdiff_t SenderFile::read(unsigned char* out, std::size_t count) {
  std::size_t done = 0;
  while (done < count && fd_ >= 0) {
    if (begin_ == end_) {
      ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        error_ = errno;
        return -1;
      }
      if (n == 0) break;
      begin_ = 0;
      end_ = static_cast<std::size_t>(n);
    }
    std::size_t take = std::min(count - done, end_ - begin_);
    std::memcpy(out + done, buffer_.data() + begin_, take);
    begin_ += take;
    done += take;
  }
  return static_cast<std::ptrdiff_t>(done);
}

void SenderFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace kestamor
