#pragma once
// A file written whole and flushed to the disk before it counts as written:
// created exclusively (never over a file or a link already there), the
// first failure kept. The directory's own flush (syncDirectory), so that
// renames and new names in it are on the disk too, is linux_files.h's.
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/fs/linux_files.h"

namespace kestamor {

class DurableFile {
 public:
  explicit DurableFile(const std::string& path);
  ~DurableFile();
  DurableFile(const DurableFile&) = delete;
  DurableFile& operator=(const DurableFile&) = delete;

  // The bytes and a CR LF.
  void line(std::string_view text);
  void put(std::string_view bytes);
  // Flushes, syncs and closes: 0, or the errno of the first failure.
  int finish();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::FILE* file_ = nullptr;
  int err_ = 0;
};

}  // namespace kestamor
