#pragma once
// The canonical path of a Linux path, and the exchange of two directories
// the catalogue builder makes in the home directory.
#include <string>

// What is at a path and the renames of the programs' own folders are
// linux_files.h's.
#include "platform/fs/linux_files.h"

namespace kestamor {

// The canonical path (links followed); empty when it leads nowhere.
std::string canonicalPath(const std::string& path);

// Swaps two directories in one step where the file system can; elsewhere a
// moves aside first (for as short a time as two renames take). 0, or the
// errno (both are then where they were).
int exchangeDirectories(const std::string& a, const std::string& b);

}  // namespace kestamor
