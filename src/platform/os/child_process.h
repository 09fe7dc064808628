#pragma once
// Running another program (the operator's shell, ZUP.BAT, the decoder of old
// archives) and waiting for it: the one place where the door forks, execs,
// stops a program's group and reaps it. The program is started from an
// argument vector, never from a command string: no text reaches a shell
// unless the vector itself names one.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/line_relay.h"

namespace kestamor {

// Limits set in the program before it starts, for one that meets hostile
// input. 0 leaves a limit as the door's own.
struct ChildLimits {
  std::uint64_t fileBytes = 0;    // largest file it may write (RLIMIT_FSIZE)
  unsigned cpuSeconds = 0;        // its CPU time (RLIMIT_CPU)
  std::uint64_t memoryBytes = 0;  // its address space (RLIMIT_AS)
  bool noCoreFile = false;        // RLIMIT_CORE 0
};

struct ChildOptions {
  // Working directory as a Linux path (resolve DOS paths through DosFs
  // first, e.g. DosFs::currentDir()); empty keeps the process's own.
  std::string directory;
  int stdinFd = -1;   // -1: inherit the door's
  int stdoutFd = -1;  // -1: inherit the door's (stderr follows stdout when set)
  // The caller's line, for a program that serves the caller (ZUP.BAT): the
  // program then runs in a process group of its own. When the line hangs up
  // or a hang-up signal (SIGHUP, SIGTERM) comes while it runs, that whole
  // group is stopped (SIGHUP, then SIGKILL after a grace time) and runChild
  // returns at once; when the program ends, whatever it left running in its
  // group (a background job) is stopped the same way. So a stuck program
  // keeps neither the door nor anything of its own running after the caller
  // is gone. -1: not watched (the operator's shell).
  int hangupFd = -1;
  // A line with a layer of the door's (telnet): the program gets one end of
  // a socket pair as its standard input and output (stdinFd and stdoutFd
  // are then not used), and the door relays between the other end and the
  // line until the program ends. The line is watched for a hang-up as with
  // hangupFd. Null: no relay.
  const LineRelay* relay = nullptr;

  // For a program that is given nothing of the door's (the archive decoder):
  // standard input, output and error on /dev/null (stdinFd and stdoutFd are
  // then not used) ...
  bool nullStdio = false;
  // ... its whole environment, none of the door's ("NAME=value"; argv[0]
  // must then be a full path) ...
  std::optional<std::vector<std::string>> environment;
  ChildLimits limits;
  // ... and a bounded wait, when neither hangupFd nor relay is set: after
  // wallMs (0: no bound) its process group is killed (SIGKILL); whileWaiting
  // is called a few times a second meanwhile (the door's checkpoint) and may
  // throw, after the group was killed and the program reaped. Such a program
  // runs in a process group of its own, and what it leaves running there
  // when it ends is killed at once.
  std::int64_t wallMs = 0;
  std::function<void()> whileWaiting;
};

// How a program ended, for a caller that must tell a signal from an exit
// status of the same number.
struct ChildEnd {
  bool signalled = false;
  int signal = 0;
};

// How long a stopped program's group has between SIGHUP and SIGKILL.
constexpr int kChildGraceMs = 500;

// Runs argv (argv[0] looked up on PATH when it has no "/") and waits for it
// to end. The child gets only its standard input, output and error: every
// other descriptor of the door is closed in it, and its signals are back to
// their defaults. Returns its exit status (128 + the signal's number when a
// signal ended it, also when the door stopped it), or -1 with *error set
// when it could not be started (no such program, no such directory, an
// empty argv).
// *end (when given) tells how it ended.
int runChild(const std::vector<std::string>& argv, const ChildOptions& options, std::string* error,
             ChildEnd* end = nullptr);

}  // namespace kestamor
