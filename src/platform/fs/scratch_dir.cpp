/*
 * Makes uniquely named folders and removes whole trees, ignoring errors on removal. A ScratchDir
 * owns at most one folder: make must succeed before makeFolder or makeLink is used, and release or
 * the destructor takes the folder away.
 */
#include "platform/fs/scratch_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace kestamor {

std::string makeScratchDir(const std::string& parent, const std::string& prefix, int* err) {
  // mkdtemp writes its random characters over the six X's in place, so path holds the final name
  // afterwards.
  std::string path = parent + "/" + prefix + "XXXXXX";
  if (::mkdtemp(path.data()) == nullptr) {
    *err = errno;
    return {};
  }
  *err = 0;
  return path;
}

std::string temporaryFolder() {
  std::error_code ec;
  std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
  return ec ? std::string("/tmp") : tmp.string();
}

void removeTree(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

void removeEntriesStartingWith(const std::string& parent, const std::string& prefix) {
  std::error_code ec;
  // With ec given, a parent that cannot be opened yields an empty range instead of an exception.
  for (const auto& e : std::filesystem::directory_iterator(parent, ec)) {
    std::string name = e.path().filename().string();
    if (name.compare(0, prefix.size(), prefix) == 0) removeTree(e.path().string());
  }
}

bool ScratchDir::make(const std::string& parent, const std::string& prefix, int* err) {
  // A folder from an earlier make goes first, even if the new one then fails.
  release();
  path_ = makeScratchDir(parent, prefix, err);
  return !path_.empty();
}

int ScratchDir::makeFolder(const std::string& name) const {
  return ::mkdir((path_ + "/" + name).c_str(), 0700) == 0 ? 0 : errno;
}

int ScratchDir::makeLink(const std::string& name, const std::string& target) const {
  return ::symlink(target.c_str(), (path_ + "/" + name).c_str()) == 0 ? 0 : errno;
}

void ScratchDir::release() {
  if (!path_.empty()) removeTree(path_);
  // An empty path_ means nothing is owned, so a second release does nothing.
  path_.clear();
}

}  // namespace kestamor
