#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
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
[[noreturn]] void childSide(char* const* argv, const char* directory, int inFd, int outFd, int report,
                            bool ownGroup) {
  auto fail = [&report](int step) { failInChild(report, step); };
  if (ownGroup) ::setpgid(0, 0);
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

// When the line is the door's controlling terminal (a board that hands the
// door its caller on a terminal), the program's group must be the
// terminal's foreground group to use it; the door's own comes back after.
class ForegroundHandover {
 public:
  void handTo(int fd, pid_t group) {
    if (fd < 0 || !::isatty(fd) || ::tcgetpgrp(fd) != ::getpgrp()) return;
    fd_ = fd;
    if (setForeground(group)) handed_ = true;
  }
  void takeBack() {
    if (handed_) setForeground(::getpgrp());
    handed_ = false;
  }
  ~ForegroundHandover() { takeBack(); }

 private:
  // A background group setting the foreground would be stopped by SIGTTOU.
  bool setForeground(pid_t group) {
    sigset_t ttou, old;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    ::sigprocmask(SIG_BLOCK, &ttou, &old);
    bool ok = ::tcsetpgrp(fd_, group) == 0;
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
    return ok;
  }
  int fd_ = -1;
  bool handed_ = false;
};

// Blocks until the program ends or the line hangs up; on a hang-up stops
// the program's whole group. Returns with the program ended (or past
// SIGKILL), ready to be reaped.
void waitWatchingLine(pid_t pid, int lineFd) {
  int exitFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  auto ended = [&](int timeoutMs) {
    if (exitFd < 0) {
      siginfo_t info{};
      return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
    }
    pollfd p{exitFd, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) > 0;
  };
  for (;;) {
    // Only a hang-up or an error of the line counts; its data is the program's.
    pollfd p[2] = {{exitFd, POLLIN, 0}, {lineFd, POLLRDHUP, 0}};
    // Without a pidfd (an old kernel) the program's end is looked for a few
    // times a second.
    int n = exitFd >= 0 ? ::poll(p, 2, -1) : ::poll(&p[1], 1, 200);
    if (n < 0 && errno != EINTR) break;
    if (exitFd >= 0 ? (p[0].revents & POLLIN) : ended(0)) break;
    if (p[1].revents & POLLNVAL) {
      lineFd = -1;  // no descriptor to watch after all: wait as for any program
      continue;
    }
    if (p[1].revents & (POLLHUP | POLLERR | POLLRDHUP)) {
      ::kill(-pid, SIGHUP);
      ::kill(-pid, SIGCONT);
      ended(500);
      ::kill(-pid, SIGKILL);  // whatever of the group is still there
      break;
    }
  }
  if (exitFd >= 0) ::close(exitFd);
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
  const bool watched = options.hangupFd >= 0;
  if (pid == 0) childSide(args.data(), directory, options.stdinFd, options.stdoutFd, report[1], watched);
  ::close(report[1]);
  ForegroundHandover foreground;
  if (watched) {
    ::setpgid(pid, pid);  // also here, so that no signal can miss the group
    foreground.handTo(options.stdinFd, pid);
  }

  ChildFailure failure{0, 0};
  ssize_t got;
  do {
    got = ::read(report[0], &failure, sizeof failure);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);

  int status = 0;
  if (watched && got == 0) waitWatchingLine(pid, options.hangupFd);
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return failWith(std::string("lost track of ") + argv[0] + ": " + std::strerror(errno));
  }
  foreground.takeBack();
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
