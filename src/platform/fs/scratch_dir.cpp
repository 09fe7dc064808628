#include "platform/fs/scratch_dir.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "platform/fs/linux_files.h"

namespace kestamor {

int ScratchDir::create(const std::string& parent, const std::string& prefix, std::unique_ptr<ScratchDir>* dir) {
  std::string base = parent;
  if (base.empty()) {
    const char* tmp = ::getenv("TMPDIR");
    base = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
  }
  std::string name = base + "/" + prefix + "XXXXXX";
  if (::mkdtemp(name.data()) == nullptr) return errno;
  dir->reset(new ScratchDir(std::move(name)));
  return 0;
}

ScratchDir::~ScratchDir() {
  if (kept_) return;
  // A program run in it (the archive decoder) may have left a directory
  // without rights for us; links are never followed.
  std::error_code ec;
  namespace fs = std::filesystem;
  for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
  }
  removeTree(path_);
}

}  // namespace kestamor
