#include "platform/fs/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/fs/file_lock.h"

namespace kestamor {

LinuxReadFile::~LinuxReadFile() {
  if (locked_) unlockWholeFile(fd_);
  ::close(fd_);
}

std::ptrdiff_t LinuxReadFile::readAt(void* out, std::size_t count, std::int64_t offset) {
  for (;;) {
    ssize_t n = ::pread(fd_, out, count, static_cast<off_t>(offset));
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    error_ = errno;
    return -1;
  }
}

int LinuxReadFile::lockShared(LockPatience* patience) {
  if (locked_) return 0;
  int e = lockWholeFile(fd_, F_RDLCK, patience);
  locked_ = e == 0;
  return e;
}

void LinuxReadFile::adviseSequential() { ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL); }

int openLinuxForReading(const std::string& path, std::unique_ptr<ReadFile>* file) {
  // O_NONBLOCK: opening a FIFO without a writer, or a device, returns at once
  // instead of waiting for the other end; what is opened is then checked.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    int e = errno;
    // A socket cannot be opened at all; it is still no file.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return ENODEV;
    return e;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    return e;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
  }
  // A regular file never blocks; the flag goes so that reads are plain ones.
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  *file = std::make_unique<LinuxReadFile>(fd, st.st_size, st.st_mtim);
  return 0;
}

int readLinuxFile(const std::string& path, std::size_t maxBytes, std::string* bytes) {
  bytes->clear();
  std::unique_ptr<ReadFile> file;
  if (int err = openLinuxForReading(path, &file); err != 0) return err;
  std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(file->size(), static_cast<std::int64_t>(maxBytes)));
  bytes->resize(want);
  std::size_t done = 0;
  while (done < want) {
    std::ptrdiff_t n = file->readAt(bytes->data() + done, want - done, static_cast<std::int64_t>(done));
    if (n < 0) {
      bytes->clear();
      return file->error();
    }
    if (n == 0) break;  // shorter now than when it was opened
    done += static_cast<std::size_t>(n);
  }
  bytes->resize(done);
  return 0;
}

}  // namespace kestamor
