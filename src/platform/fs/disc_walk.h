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
  // The same for two names of one directory (a disc whose directories
  // loop); 0 when not known.
  std::uint64_t identity = 0;
  // Why its name cannot be served (an image's name holding a NUL, "/" or
  // ".."); empty for nearly every entry. Such an entry is neither a file nor
  // a directory here.
  std::string badName;
};

// The identity of directory dir as listDiscDirectory gives it; 0 when it
// cannot be had.
std::uint64_t discDirectoryIdentity(const std::string& dir);

// The entries of dir without "." and "..", sorted by name (bytes). Returns
// 0 or the errno of the failure (the directory could not be read).
int listDiscDirectory(const std::string& dir, std::vector<DiscEntry>& entries);

}  // namespace kestamor
