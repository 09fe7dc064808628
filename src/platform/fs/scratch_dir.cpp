#include "platform/fs/scratch_dir.h"

#include <stdlib.h>

#include <cerrno>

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
  if (!kept_) removeTree(path_);
}

}  // namespace kestamor
