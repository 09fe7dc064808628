#pragma once
// Real programs and real time for the integration tests (tmux, the built
// door): every wait is bounded by a deadline and nothing asserts a duration.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kestamor::test {

// Milliseconds on the machine's monotonic clock.
std::int64_t realNowMs();

struct RunResult {
  int status = -1;  // exit status; -1 when killed at the deadline or by a signal
  std::string out;  // what it wrote on standard output
};

// Runs argv to its end (killed after timeoutMs) with standard input and error
// on /dev/null and standard output in outFile.
RunResult runProgram(const std::vector<std::string>& argv, const std::filesystem::path& outFile,
                     std::int64_t timeoutMs = 20000);

// Runs body in a forked child whose standard input and output are fd; the
// child's exit code is body's result. The child's pid.
int inChildOnStdio(int fd, const std::function<int()>& body);
// The exit code of the child pid once it has ended; -1 when a signal ended it.
int exitCodeOf(int pid);

// Whether an executable of that name is on the search path.
bool onPath(const std::string& program);

// Polls every pollMs until ready() holds; false when the deadline passed.
bool waitUntil(const std::function<bool()>& ready, int seconds = 20, int pollMs = 10);

}  // namespace kestamor::test
