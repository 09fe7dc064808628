#pragma once
// Picks the sysop's console for this run.
#include <memory>

#include "platform/console.h"

namespace kestamor {

// The console on the door's own terminal when standard input and output are a
// terminal and not the caller's line (lineIsStdio: the caller is on standard
// input and output); otherwise, or when the terminal cannot be used (TERM
// unset or unknown, which is said in one line on standard error), a headless
// console. Never fails.
std::unique_ptr<Console> openConsole(bool lineIsStdio);

}  // namespace kestamor
