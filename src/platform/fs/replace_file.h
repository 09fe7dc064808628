#pragma once
// A file replaced whole: the new bytes are written to a file of their own
// beside the old one (same directory, so the same file system), flushed to
// the disk and renamed over it. A reader sees the old file or the new one,
// never half of either, and a failure leaves the old file as it was.
#include <memory>
#include <string>
#include <string_view>

namespace kestamor {

// A new file being written beside `target`, put in its place by commit().
// Removed again when it is dropped uncommitted.
class StagedFile {
 public:
  struct Options {
    // The temporary file's name is the target's with this appended (and the
    // process number, so two programs never share one).
    std::string suffix = ".kestamor-";
    // A write lock on the new file (fcntl, as the board takes them) from its
    // creation until it is in place, for boards that read under a lock.
    bool lock = false;
  };
  // 0 with *file set, or the errno of the failure. The new file gets the old
  // file's permissions (the board must still read it), else 0666 less the
  // umask.
  static int create(const std::string& target, const Options& options, std::unique_ptr<StagedFile>* file);
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Appends bytes; a failure is kept and returned by commit().
  void write(std::string_view bytes);
  // Flushes the file to the disk and renames it over the target. 0, or the
  // errno of the first failure (the new file is then removed).
  int commit();
  const std::string& tempPath() const { return temp_; }

 private:
  StagedFile(std::string target, std::string temp, int fd) : target_(std::move(target)), temp_(std::move(temp)), fd_(fd) {}
  std::string target_;
  std::string temp_;
  int fd_;
  int err_ = 0;
};

// Writes `bytes` as the new content of `target` through a StagedFile.
// 0 or the errno.
int replaceFileContent(const std::string& target, std::string_view bytes, const StagedFile::Options& options = {});

// For a new file written by other means (the library index):
// A temporary name beside path (same directory, so the rename stays on one
// file system), unique to this process.
std::string temporaryNameBeside(const std::string& path);
// Flushes `from` to the disc, renames it over `to` and flushes the
// directory. 0, or the errno of the step that failed (`from` is then left
// where it is for the caller to remove).
int replaceFile(const std::string& from, const std::string& to);
// Removes a file (a leftover temporary); errors are ignored.
void removeFileQuietly(const std::string& path);

// The file a chain of symbolic links leads to (the path itself when it is no
// link): a replaced file goes there, so the links stay and lead to the new
// file. Empty with *err = ELOOP when the chain does not end.
std::string linkChainEnd(const std::string& path, int* err);

}  // namespace kestamor
