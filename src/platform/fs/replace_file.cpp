#include "platform/fs/replace_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace kestamor {
namespace {

int syncPath(const std::string& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return errno;
  int rc = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  // A directory some file systems cannot flush is no failure of the rename.
  return rc == EINVAL ? 0 : rc;
}

std::string directoryOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string temporaryNameBeside(const std::string& path) {
  return path + ".tmp" + std::to_string(::getpid());
}

int replaceFile(const std::string& from, const std::string& to) {
  if (int rc = syncPath(from, O_RDONLY); rc != 0) return rc;
  if (std::rename(from.c_str(), to.c_str()) != 0) return errno;
  return syncPath(directoryOf(to), O_RDONLY | O_DIRECTORY);
}

void removeFileQuietly(const std::string& path) { ::unlink(path.c_str()); }

}  // namespace kestamor
