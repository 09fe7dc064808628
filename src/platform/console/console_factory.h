#pragma once
// Picks the sysop's console for this run.
#include <memory>
#include <span>

#include "platform/console/console.h"

namespace kestamor {

// The console on the door's own terminal when standard input and output are
// a terminal that is certainly not the caller's line (lineFds: every
// descriptor of the opened line, compared by device with standard input,
// standard output and the controlling terminal; in doubt, no console).
// Otherwise, or when the terminal cannot be used (TERM unset or unknown,
// which is said in one line on standard error), a headless console. Never
// fails.
std::unique_ptr<Console> openConsole(std::span<const int> lineFds);

}  // namespace kestamor
