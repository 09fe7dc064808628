/*
 * Turns one stat call into a comparable value, with seconds and nanoseconds joined in one number:
 * 2 s and 5 ns give 2000000005.
 */
#include "platform/fs/file_identity.h"

#include <sys/stat.h>

namespace kestamor {

std::optional<FileIdentity> fileIdentity(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                      static_cast<std::int64_t>(st.st_size),
                      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

}  // namespace kestamor
