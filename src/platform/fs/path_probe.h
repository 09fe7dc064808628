#pragma once
// What is at a Linux path, asked without opening it; and the small renames
// and removals the catalogue builder makes in the home directory.
#include <string>

// pathExists and renamePath are linux_files.h's.
#include "platform/fs/linux_files.h"

namespace kestamor {

// A directory (a link to one counts).
bool isDirectoryPath(const std::string& path);
// A regular file (a link to one counts).
bool isRegularFilePath(const std::string& path);
// The canonical path (links followed); empty when it leads nowhere.
std::string canonicalPath(const std::string& path);

// Swaps two directories in one step where the file system can; elsewhere a
// moves aside first (for as short a time as two renames take). 0, or the
// errno (both are then where they were).
int exchangeDirectories(const std::string& a, const std::string& b);
// Removes a file (not a directory); quiet when it is not there.
void removeFile(const std::string& path);

}  // namespace kestamor
