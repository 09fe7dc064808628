#pragma once
#include <string>

#include "core/flow.h"

namespace kestamor {

class Door;

// The current CD's directory list and its prompt: reads DIR (or DISK.BBS,
// and DISK.CLR for a colour caller), draws it and runs its key loop.
Entry loadDirectoryList(Door& door);

// A CD without its directory list (neither DIR nor DISK.BBS in its
// description directory, or no such directory at all): ERROR.LOG names both
// files looked for, the caller is told for 5 seconds and goes back to the CD
// menu (what this returns).
Entry directoryListMissing(Door& door, const std::string& descDir, int cdNumber);

// The directory prompt on row 23 (row 22 cleared above it).
void showDirPrompt(Door& door);

}  // namespace kestamor
