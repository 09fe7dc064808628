#pragma once
#include "core/flow.h"

namespace kestamor {

class Door;

// The trampoline: runs the screen of each entry point in turn, each handing
// back the next, so a call of any length never grows the stack. Returns only
// by CallEnded.
[[noreturn]] void runMainFlow(Door& door, Entry start = Entry::menuEntry);

}  // namespace kestamor
