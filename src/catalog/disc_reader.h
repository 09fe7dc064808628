#pragma once
// How a catalogue build reads its disc: what a directory holds, the bytes of
// a description file, and the description an archive carries. Paths are the
// names from the disc's root. DirectoryDisc reads a directory tree (a mounted
// disc, or any folder); a disc image is read through the same interface.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/disc_walk.h"

namespace kestamor {

class DiscReader {
 public:
  virtual ~DiscReader() = default;
  // The entries of directory `path`, sorted by name; 0 or an errno.
  virtual int list(const std::vector<std::string>& path, std::vector<DiscEntry>& entries) = 0;
  // Up to maxBytes of file `name` of directory `path`; empty when it cannot
  // be read.
  virtual std::string read(const std::vector<std::string>& path, const std::string& name, std::size_t maxBytes) = 0;
  // The archive's own description (FILE_ID.DIZ, else DESC.SDI); nothing
  // when the file is no archive read here or holds neither.
  virtual std::optional<std::string> archiveDescription(const std::vector<std::string>& path,
                                                        const std::string& name) = 0;
};

class DirectoryDisc final : public DiscReader {
 public:
  explicit DirectoryDisc(std::string root) : root_(std::move(root)) {}
  int list(const std::vector<std::string>& path, std::vector<DiscEntry>& entries) override;
  std::string read(const std::vector<std::string>& path, const std::string& name, std::size_t maxBytes) override;
  std::optional<std::string> archiveDescription(const std::vector<std::string>& path,
                                                const std::string& name) override;

 private:
  std::string root_;
};

}  // namespace kestamor
