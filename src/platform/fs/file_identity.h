#pragma once
// Which file a path leads to, and as what: a file rewritten in place (same
// inode) shows by its size or modification time, one replaced by another by
// its inode.
#include <cstdint>
#include <optional>
#include <string>

namespace kestamor {

struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedNs = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the file path leads to (through symbolic links); empty
// when there is none.
std::optional<FileIdentity> fileIdentity(const std::string& path);

}  // namespace kestamor
