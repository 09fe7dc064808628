#include "platform/child_process.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace kestamor {
namespace {

// What the child reports through the close-on-exec pipe when it cannot get
// as far as exec: the step and the errno.
struct ChildFailure {
  int step;
  int err;
};
constexpr int kStepFds = 1;
constexpr int kStepDirectory = 2;
constexpr int kStepExec = 3;

[[noreturn]] void failInChild(int report, int step) {
  ChildFailure f{step, errno};
  [[maybe_unused]] ssize_t n = ::write(report, &f, sizeof f);
  ::_exit(127);
}

// Only async-signal-safe calls from here to exec.
[[noreturn]] void childSide(char* const* argv, const char* directory, int inFd, int outFd, int report) {
  auto fail = [&report](int step) { failInChild(report, step); };
  // Move the report pipe and the chosen descriptors out of the way first, so
  // that any order of 0, 1 and the pipe works.
  if (report < 3) report = ::fcntl(report, F_DUPFD_CLOEXEC, 10);
  int in = inFd >= 0 ? ::fcntl(inFd, F_DUPFD_CLOEXEC, 10) : -1;
  int out = outFd >= 0 ? ::fcntl(outFd, F_DUPFD_CLOEXEC, 10) : -1;
  if ((inFd >= 0 && in < 0) || (outFd >= 0 && out < 0)) fail(kStepFds);
  if (in >= 0 && ::dup2(in, 0) < 0) fail(kStepFds);
  if (out >= 0 && (::dup2(out, 1) < 0 || ::dup2(out, 2) < 0)) fail(kStepFds);
  for (int fd = 0; fd <= 2; ++fd) {
    int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0 && (flags & FD_CLOEXEC)) ::fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC);
  }
  // Nothing else of the door's goes along (its files, the console, the
  // line's own descriptors), even where close-on-exec was forgotten.
  if (report < 3 || ::syscall(SYS_close_range, 3u, static_cast<unsigned>(report - 1), 0u) != 0) {
    for (int fd = 3; fd < report; ++fd) ::close(fd);
  }
  ::syscall(SYS_close_range, static_cast<unsigned>(report + 1), ~0u, 0u);
  // The door ignores SIGPIPE and may block signals; a child starts clean.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (directory != nullptr && ::chdir(directory) != 0) fail(kStepDirectory);
  ::execvp(argv[0], argv);
  failInChild(report, kStepExec);
}

}  // namespace

int runChild(const std::vector<std::string>& argv, const ChildOptions& options, std::string* error) {
  auto failWith = [error](std::string text) {
    if (error) *error = std::move(text);
    return -1;
  };
  if (argv.empty() || argv[0].empty()) return failWith("nothing to run");
  // Everything the child needs is prepared before fork.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const char* directory = options.directory.empty() ? nullptr : options.directory.c_str();

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return failWith(std::string("cannot start ") + argv[0] + ": " + std::strerror(errno));
  pid_t pid = ::fork();
  if (pid < 0) {
    int e = errno;
    ::close(report[0]);
    ::close(report[1]);
    return failWith(std::string("cannot start ") + argv[0] + ": " + std::strerror(e));
  }
  if (pid == 0) childSide(args.data(), directory, options.stdinFd, options.stdoutFd, report[1]);
  ::close(report[1]);

  ChildFailure failure{0, 0};
  ssize_t got;
  do {
    got = ::read(report[0], &failure, sizeof failure);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return failWith(std::string("lost track of ") + argv[0] + ": " + std::strerror(errno));
  }
  if (got == static_cast<ssize_t>(sizeof failure)) {
    std::string why = std::strerror(failure.err);
    switch (failure.step) {
      case kStepDirectory: return failWith("cannot enter " + options.directory + " for " + argv[0] + ": " + why);
      case kStepFds: return failWith(std::string("cannot hand the line to ") + argv[0] + ": " + why);
      default: return failWith(std::string("cannot run ") + argv[0] + ": " + why);
    }
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return failWith(std::string(argv[0]) + " ended in an unknown way");
}

}  // namespace kestamor
