/*
 * Keeps a list of file names in a work directory and later clears that directory by it.
 * noteWorkFile appends one name per line; sweepWorkFiles reads the list back through readList,
 * unlinks what it names, then looks through the directory itself for decoder folders, which no
 * list entry announces. The list is unlinked after both passes, so a sweep killed midway leaves it
 * for the next one. Names must pass the same bare-name test on writing and on reading, because the
 * list may hold anything by then.
 */
#include "platform/fs/work_leftovers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace kestamor {
namespace {

namespace fs = std::filesystem;

// A name that stays in the directory: not empty, no separator, no "." or "..".
bool bare(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// The decoder's folders: its prefix and the six characters of mkdtemp.
bool decoderFolder(std::string_view name) {
  for (std::string_view prefix : {std::string_view(".unpack-"), std::string_view(".describe-")})
    if (name.size() == prefix.size() + 6 && name.substr(0, prefix.size()) == prefix) return true;
  return false;
}

std::string readList(const std::string& path) {
  std::string text;
  // O_NOFOLLOW makes a list that is itself a link fail to open, and it then reads as empty, just
  // as a missing one does.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return text;
  char buf[4096];
  // A list is a few names; one grown past this is no list of the door's.
  constexpr std::size_t kLargest = 1 << 20;
  for (ssize_t n; text.size() < kLargest && (n = ::read(fd, buf, sizeof buf)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

}  // namespace

bool noteWorkFile(const std::string& dir, std::string_view name) {
  // A newline inside the name would come back from the list as two names.
  if (!bare(name) || name.find('\n') != std::string_view::npos) return false;
  std::string path = dir + "/" + std::string(kWorkListName);
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  std::string line = std::string(name) + "\n";
  bool ok = true;
  for (std::size_t done = 0; ok && done < line.size();) {
    ssize_t w = ::write(fd, line.data() + done, line.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) ok = false;
    else done += static_cast<std::size_t>(w);
  }
  // The close comes first in the test so that the descriptor is released even after a failed
  // write.
  return ::close(fd) == 0 && ok;
}

std::vector<std::string> sweepWorkFiles(const std::string& dir) {
  std::vector<std::string> removed;
  if (dir.empty()) return removed;
  const std::string list = dir + "/" + std::string(kWorkListName);
  const std::string text = readList(list);
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    // A last line without its newline, as a cut-off write leaves it, still counts as a name.
    if (end == std::string::npos) end = text.size();
    std::string name = text.substr(at, end - at);
    at = end + 1;
    if (!bare(name)) continue;
    std::string path = dir + "/" + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    if (::unlink(path.c_str()) == 0) removed.push_back(name);
  }
  std::error_code ec;
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (!decoderFolder(name)) continue;
    std::error_code kind;
    if (!fs::is_directory(it->symlink_status(kind)) || kind) continue;
    // The decoder may have left folders without rights for us.
    std::error_code walk;
    for (auto sub = fs::recursive_directory_iterator(it->path(), fs::directory_options::skip_permission_denied, walk);
         !walk && sub != fs::recursive_directory_iterator(); sub.increment(walk)) {
      std::error_code e;
      // This runs before the increment goes down into the folder, so one with mode 000 can be
      // entered and emptied.
      if (fs::is_directory(sub->symlink_status(e))) ::chmod(sub->path().c_str(), 0700);
    }
    ::chmod(it->path().c_str(), 0700);
    std::error_code gone;
    // On failure remove_all returns the largest uintmax_t, which is also above zero, so the error
    // code has to be checked too.
    if (fs::remove_all(it->path(), gone) > 0 && !gone) removed.push_back(name);
  }
  ::unlink(list.c_str());
  return removed;
}

}  // namespace kestamor
