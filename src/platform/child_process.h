#pragma once
// Running another program (the operator's shell, ZUP.BAT) and waiting for it.
// The program is started from an argument vector, never from a command
// string: no text reaches a shell unless the vector itself names one.
#include <string>
#include <vector>

namespace kestamor {

struct ChildOptions {
  // Working directory as a Linux path (resolve DOS paths through DosFs
  // first, e.g. DosFs::currentDir()); empty keeps the process's own.
  std::string directory;
  int stdinFd = -1;   // -1: inherit the door's
  int stdoutFd = -1;  // -1: inherit the door's (stderr follows stdout when set)
  // The caller's line, for a program that serves the caller (ZUP.BAT): the
  // program then runs in a process group of its own, and when the line
  // hangs up while it runs, that whole group is stopped (SIGHUP, then
  // SIGKILL after half a second) and runChild returns at once, so a stuck
  // program keeps neither the door nor anything of its own running after
  // the caller is gone. -1: not watched (the operator's shell).
  int hangupFd = -1;
};

// Runs argv (argv[0] looked up on PATH when it has no "/") and waits for it
// to end. The child gets only its standard input, output and error: every
// other descriptor of the door is closed in it, and its signals are back to
// their defaults. Returns its exit status (128 + the signal's number when a
// signal ended it), or -1 with *error set when it could not be started (no
// such program, no such directory, an empty argv).
int runChild(const std::vector<std::string>& argv, const ChildOptions& options, std::string* error);

}  // namespace kestamor
