#pragma once
// Putting a file in place of another in one step, so that a reader sees the
// old file or the new one, never half of either: the new file is written
// under a temporary name in the same directory and then renamed over the
// old one.
#include <string>

namespace kestamor {

// A temporary name beside path (same directory, so the rename stays on one
// file system), unique to this process.
std::string temporaryNameBeside(const std::string& path);

// Flushes `from` to the disc, renames it over `to` and flushes the
// directory. 0, or the errno of the step that failed (`from` is then left
// where it is for the caller to remove).
int replaceFile(const std::string& from, const std::string& to);

// Removes a file (a leftover temporary); errors are ignored.
void removeFileQuietly(const std::string& path);

}  // namespace kestamor
