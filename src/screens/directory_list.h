#pragma once
#include "core/flow.h"

namespace kestamor {

class Door;

// The current CD's directory list and its prompt: reads DIR (or DISK.BBS,
// and DISK.CLR for a colour caller), draws it and runs its key loop.
Entry loadDirectoryList(Door& door);

// The directory prompt on row 23 (row 22 cleared above it).
void showDirPrompt(Door& door);

}  // namespace kestamor
