/*
 * Resolves paths through realpath and swaps two directories, by one atomic exchange or, when that
 * fails, by three renames.
 */
#include "platform/fs/path_probe.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kestamor {

std::string canonicalPath(const std::string& path) {
  char real[PATH_MAX];
  return ::realpath(path.c_str(), real) != nullptr ? std::string(real) : std::string();
}

int exchangeDirectories(const std::string& a, const std::string& b) {
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return 0;
  // Any failure of the exchange leads here. b steps aside under a's name plus ".old", a becomes b,
  // then the one set aside becomes a.
  const std::string aside = a + ".old";
  if (::rename(b.c_str(), aside.c_str()) != 0) return errno;
  if (::rename(a.c_str(), b.c_str()) != 0) {
    // Kept before b is put back, as that rename may change errno.
    int err = errno;
    ::rename(aside.c_str(), b.c_str());
    return err;
  }
  ::rename(aside.c_str(), a.c_str());
  return 0;
}

}  // namespace kestamor
