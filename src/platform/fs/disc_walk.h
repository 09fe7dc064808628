#pragma once
// What a directory of a disc holds, read the way a catalogue builder needs
// it: every entry's name, kind, size and time, in name order. Paths here are
// Linux paths; nothing is followed out of the directory (a symbolic link to
// a directory is not entered).
#include <cstdint>
#include <string>
#include <vector>

namespace kestamor {

struct DiscEntry {
  std::string name;
  bool directory = false;      // a real directory (not a link to one)
  bool regularFile = false;    // a regular file, or a link to one
  std::uint64_t size = 0;
  std::int64_t modified = 0;   // seconds since 1970
};

// The entries of dir without "." and "..", sorted by name (bytes). Returns
// 0 or the errno of the failure (the directory could not be read).
int listDiscDirectory(const std::string& dir, std::vector<DiscEntry>& entries);

}  // namespace kestamor
