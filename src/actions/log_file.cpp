#include "actions/log_file.h"

#include <cerrno>
#include <memory>
#include <vector>

#include "platform/fs/dos_fs.h"
#include "platform/fs/file_lock.h"
#include "platform/fs/linux_files.h"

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
  std::vector<std::string> entries;
  *err = listDirectoryNames(dir, &entries);
  if (*err) return {};
  std::string found;
  for (const std::string& entry : entries)
    if (sameLetters(entry, name) && (found.empty() || entry < found)) found = entry;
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
  // make one file. The lock is waited for as every other lock is: a node
  // that holds it for good cannot stop this one.
  std::unique_ptr<DirectoryLock> lock;
  if ((*err = DirectoryLock::take(dir, fs.lockPatience(), &lock)) != 0) return {};
  std::string path;
  found = findAnyCase(dir, name, err);
  if (*err == 0) {
    path = dir + "/" + (found.empty() ? std::string(name) : found);
    if (found.empty() && (*err = createFileIfMissing(path)) != 0) path.clear();
  }
  return path;
}

}  // namespace kestamor::actions
