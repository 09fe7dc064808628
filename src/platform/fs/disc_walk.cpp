/*
 * Reads one directory level into records sorted by name, and numbers directories through one
 * shared helper, so that the value had for a starting directory can be compared with those in its
 * listing.
 */
#include "platform/fs/disc_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kestamor {

namespace {
// Inode numbers repeat across file systems, so the device number is mixed in from bit 40 up:
// device 1, inode 5 gives 1099511627781.
std::uint64_t identityOf(const struct stat& st) {
  return static_cast<std::uint64_t>(st.st_ino) ^ (static_cast<std::uint64_t>(st.st_dev) << 40);
}
}  // namespace

std::uint64_t discDirectoryIdentity(const std::string& dir) {
  struct stat st {};
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? identityOf(st) : 0;
}

int listDiscDirectory(const std::string& dir, std::vector<DiscEntry>& entries) {
  entries.clear();
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    // close may change errno, so the cause is kept first.
    int e = errno;
    ::close(fd);
    return e;
  }
  errno = 0;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    DiscEntry entry;
    entry.name = std::move(name);
    struct stat st {};
    if (::fstatat(fd, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      // A link counts as the file it leads to, never as a directory.
      struct stat to {};
      if (::fstatat(fd, entry.name.c_str(), &to, 0) == 0 && S_ISREG(to.st_mode)) {
        st = to;
      } else {
        // A link to a directory, to a device or to nothing stays listed by name alone: both flags
        // false, size and time 0.
        entries.push_back(std::move(entry));
        continue;
      }
    }
    entry.directory = S_ISDIR(st.st_mode);
    entry.regularFile = S_ISREG(st.st_mode);
    entry.size = static_cast<std::uint64_t>(st.st_size);
    entry.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    if (entry.directory) entry.identity = identityOf(st);
    entries.push_back(std::move(entry));
    errno = 0;
  }
  int err = errno;
  ::closedir(d);
  std::sort(entries.begin(), entries.end(), [](const DiscEntry& a, const DiscEntry& b) { return a.name < b.name; });
  return err;
}

}  // namespace kestamor
