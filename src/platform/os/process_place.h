#pragma once
// Where a command-line program runs: its current directory, and whether its
// standard error is a terminal (where a progress bar may be drawn).
#include <string>

namespace kestamor {

// The current directory; "." when it cannot be had.
std::string currentDirectory();
bool standardErrorIsTerminal();

}  // namespace kestamor
