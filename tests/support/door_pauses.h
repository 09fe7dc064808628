#pragma once
// The environment the harnesses start the built door with: the test
// process's own, with KESTAMOR_TEST_PAUSE_DIVISOR set, so that the door's own
// pauses (a notice's three seconds, the rate after a file, the exit's waits)
// last a fiftieth of their time (platform/os/clock.h). Only harnesses that
// keep every byte the door sends and wait for markers in that transcript use
// it: a notice shown for 60 ms is never missed there. A test that looks at a
// tmux pane now and then keeps the pane's bytes for that (support/tmux_pane.h)
// or the line's.
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/os/clock.h"

extern char** environ;

namespace kestamor::test {

inline constexpr const char* kShortPauseDivisor = "50";

class DoorEnvironment {
 public:
  // shortPauses false: the environment as it is, pauses at their length.
  explicit DoorEnvironment(bool shortPauses = true) {
    const std::string name = std::string(kTestPauseDivisorVariable) + "=";
    for (char** e = environ; *e != nullptr; ++e)
      if (std::string(*e).rfind(name, 0) != 0) entries_.emplace_back(*e);
    if (shortPauses) entries_.push_back(name + kShortPauseDivisor);
    for (std::string& e : entries_) pointers_.push_back(e.data());
    pointers_.push_back(nullptr);
  }
  DoorEnvironment(const DoorEnvironment&) = delete;
  DoorEnvironment& operator=(const DoorEnvironment&) = delete;
  // For execve in the child: made before fork, so the child only passes it on.
  char** envp() { return pointers_.data(); }

 private:
  std::vector<std::string> entries_;
  std::vector<char*> pointers_;
};

}  // namespace kestamor::test
