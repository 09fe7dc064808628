#pragma once
// Folders of the program's own, made afresh under a parent folder and
// removed with everything in them: the catalogue builder's new catalogue
// beside the old one, the image reader's start directory in the temporary
// folder.
#include <string>

namespace kestamor {

// Makes parent/prefix + six random characters, mode 0700. The path, or empty
// with *err set to the errno.
std::string makeScratchDir(const std::string& parent, const std::string& prefix, int* err);

// The folder for temporary files ($TMPDIR, else /tmp).
std::string temporaryFolder();

// Removes path and everything below it; symbolic links are removed, never
// followed. Quiet when it is not there.
void removeTree(const std::string& path);

// Removes every entry of parent whose name starts with prefix (what an
// interrupted run left), as removeTree does.
void removeEntriesStartingWith(const std::string& parent, const std::string& prefix);

// A scratch folder that goes with its owner: removed, with what is in it,
// when the object is.
class ScratchDir {
 public:
  ScratchDir() = default;
  ~ScratchDir() { release(); }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // false with *err set when it cannot be made.
  bool make(const std::string& parent, const std::string& prefix, int* err);
  const std::string& path() const { return path_; }
  // A subfolder name of it (0700); 0 or the errno.
  int makeFolder(const std::string& name) const;
  // A symbolic link name in it leading to target; 0 or the errno.
  int makeLink(const std::string& name, const std::string& target) const;
  // Removes it now.
  void release();

 private:
  std::string path_;
};

}  // namespace kestamor
