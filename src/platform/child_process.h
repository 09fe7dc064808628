#pragma once
// Running another program (the operator's shell, ZUP.BAT) and waiting for it.
#include <string>
#include <vector>

namespace kestamor {

struct ChildOptions {
  std::string directory;  // working directory; empty keeps the door's
  int stdinFd = -1;       // -1: inherit the door's
  int stdoutFd = -1;      // -1: inherit the door's (stderr follows stdout when set)
};

// Runs argv (never through a command string) and waits for it to end.
// Returns its exit status, or -1 with *error set when it could not be started.
int runChild(const std::vector<std::string>& argv, const ChildOptions& options, std::string* error);

}  // namespace kestamor
