#pragma once
// A directory of the program's own for a while: created under a name no one
// else has (mode 0700), removed with all it holds when dropped, unless it was
// kept (renamed into place by its user).
#include <memory>
#include <string>

namespace kestamor {

class ScratchDir {
 public:
  // Creates parent/<prefix>XXXXXX. An empty parent is the system's folder for
  // temporary files ($TMPDIR, else /tmp). 0 with *dir set, or the errno.
  static int create(const std::string& parent, const std::string& prefix, std::unique_ptr<ScratchDir>* dir);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  // The directory is no longer removed when this is dropped.
  void keep() { kept_ = true; }

 private:
  explicit ScratchDir(std::string path) : path_(std::move(path)) {}
  std::string path_;
  bool kept_ = false;
};

}  // namespace kestamor
