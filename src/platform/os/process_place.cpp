/*
 * Asks the system afresh on each call; a path too long for the buffer gives "." too.
 */
#include "platform/os/process_place.h"

#include <limits.h>
#include <unistd.h>

namespace kestamor {

std::string currentDirectory() {
  char cwd[PATH_MAX];
  return ::getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string(".");
}

bool standardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace kestamor
