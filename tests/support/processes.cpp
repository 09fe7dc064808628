/*
 * Runs child processes for tests and times waits on the monotonic clock, so setting the wall clock
 * cannot stretch or cut them. A program's output travels through a file, read only after the child
 * is reaped. A pid from inChildOnStdio is reaped by passing it to exitCodeOf.
 */
#include "support/processes.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

namespace kestamor::test {

std::int64_t realNowMs() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  // 2 s and 345678901 ns give 2345: the division drops the part below a millisecond.
  return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

RunResult runProgram(const std::vector<std::string>& argv, const std::filesystem::path& outFile,
                     std::int64_t timeoutMs) {
  RunResult result;
  pid_t pid = ::fork();
  if (pid == 0) {
    int fd = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 1);
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  std::int64_t deadline = realNowMs() + timeoutMs;
  int status = 0;
  // WNOHANG yields 0 while the child still runs; the poll without descriptors is just a 5 ms
  // sleep.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (realNowMs() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      // After a timeout status stays -1 and out stays empty, even if outFile holds partial output.
      return result;
    }
    ::poll(nullptr, 0, 5);
  }
  // 127 also results when execvp could not start the program.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(outFile, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  result.out = ss.str();
  return result;
}

bool waitUntil(const std::function<bool()>& ready, int seconds, int pollMs) {
  std::int64_t deadline = realNowMs() + seconds * 1000LL;
  // The condition is tested before the deadline, so it runs at least once.
  while (!ready()) {
    if (realNowMs() > deadline) return false;
    ::poll(nullptr, 0, pollMs);
  }
  return true;
}

int inChildOnStdio(int fd, const std::function<int()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fd, 0);
    ::dup2(fd, 1);
    ::_exit(body());
  }
  return pid;
}

int exitCodeOf(int pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

bool onPath(const std::string& program) {
  const char* path = ::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string d;
  while (std::getline(dirs, d, ':'))
    if (::access((d + "/" + program).c_str(), X_OK) == 0) return true;
  return false;
}

}  // namespace kestamor::test
