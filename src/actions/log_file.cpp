#include "actions/log_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/fs/dos_fs.h"

namespace kestamor::actions {
namespace {

bool sameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// The file in dir whose name is `name` in any case; when several spellings
// exist, the first in byte order, so every writer picks the same one.
std::string findAnyCase(const std::string& dir, std::string_view name, int* err) {
  std::error_code ec;
  std::string found;
  std::filesystem::directory_iterator it(dir, ec), end;
  if (ec) {
    *err = ec.value();
    return {};
  }
  for (; it != end; it.increment(ec)) {
    std::string entry = it->path().filename().string();
    if (sameLetters(entry, name) && (found.empty() || entry < found)) found = entry;
  }
  if (ec) {
    *err = ec.value();
    return {};
  }
  *err = 0;
  return found;
}

}  // namespace

std::string logPath(const DosFs& fs, std::string_view homeDir, std::string_view name, int* err) {
  int code = 0;
  // An empty home directory is the root of the current drive.
  std::string dir = fs.resolve(homeDir.empty() ? std::string_view("\\") : homeDir, &code);
  if (dir.empty()) {
    *err = ENOENT;
    return {};
  }
  std::string found = findAnyCase(dir, name, err);
  if (*err) return {};
  if (!found.empty()) return dir + "/" + found;

  // Not there yet: look again and create it under a lock on the directory,
  // so two nodes starting the log at once with different spellings still
  // make one file.
  int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) {
    *err = errno;
    return {};
  }
  while (::flock(dirFd, LOCK_EX) != 0 && errno == EINTR) {
  }
  std::string path;
  found = findAnyCase(dir, name, err);
  if (*err == 0) {
    path = dir + "/" + (found.empty() ? std::string(name) : found);
    if (found.empty()) {
      int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
      if (fd < 0) {
        *err = errno;
        path.clear();
      } else {
        ::close(fd);
      }
    }
  }
  ::flock(dirFd, LOCK_UN);
  ::close(dirFd);
  return path;
}

}  // namespace kestamor::actions
