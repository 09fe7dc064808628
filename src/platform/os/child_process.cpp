#include "platform/os/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <optional>
#include <cstring>
#include <ctime>

#include "platform/os/clock.h"
#include "platform/os/signals.h"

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

void setLimit(int resource, std::uint64_t value) {
  struct rlimit r {};
  r.rlim_cur = r.rlim_max = static_cast<rlim_t>(value);
  ::setrlimit(resource, &r);
}

// What the child is to become, all prepared before fork.
struct ChildPlan {
  char* const* argv;
  char* const* env;  // null: the door's own, and argv[0] looked up on PATH
  const char* directory;
  int inFd, outFd;
  bool nullStdio;
  bool ownGroup;
  const ChildLimits* limits;
};

// Only async-signal-safe calls from here to exec.
[[noreturn]] void childSide(const ChildPlan& plan, int report) {
  auto fail = [&report](int step) { failInChild(report, step); };
  if (plan.ownGroup) ::setpgid(0, 0);
  int inFd = plan.inFd, outFd = plan.outFd;
  if (plan.nullStdio) {
    inFd = outFd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (inFd < 0) fail(kStepFds);
  }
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
  const ChildLimits& limits = *plan.limits;
  if (limits.fileBytes > 0) setLimit(RLIMIT_FSIZE, limits.fileBytes);
  if (limits.cpuSeconds > 0) setLimit(RLIMIT_CPU, limits.cpuSeconds);
  if (limits.memoryBytes > 0) setLimit(RLIMIT_AS, limits.memoryBytes);
  if (limits.noCoreFile) setLimit(RLIMIT_CORE, 0);
  if (plan.directory != nullptr && ::chdir(plan.directory) != 0) fail(kStepDirectory);
  if (plan.env != nullptr)
    ::execve(plan.argv[0], plan.argv, plan.env);
  else
    ::execvp(plan.argv[0], plan.argv);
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

// Whether the program (the group's leader) has ended, waiting up to
// timeoutMs for it.
bool leaderEnded(pid_t pid, int exitFd, int timeoutMs) {
  if (exitFd >= 0) {
    pollfd p{exitFd, POLLIN, 0};
    std::int64_t end = steadyMs() + timeoutMs;
    for (;;) {
      int n = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(0, end - steadyMs())));
      if (n > 0) return true;
      if (n == 0 || errno != EINTR) return false;
    }
  }
  std::int64_t end = steadyMs() + timeoutMs;
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
      return true;
    if (steadyMs() >= end) return false;
    ::poll(nullptr, 0, 10);  // an old kernel without pidfds: no descriptor tells
  }
}

// The program's whole group goes: SIGHUP (with SIGCONT, for a stopped
// one), then SIGKILL for whatever is still there after the grace time.
void stopGroup(pid_t pid, int exitFd) {
  ::kill(-pid, SIGHUP);
  ::kill(-pid, SIGCONT);
  leaderEnded(pid, exitFd, kChildGraceMs);
  ::kill(-pid, SIGKILL);
}

// What the program left running in its group once it was reaped (a
// background job of the batch file) goes the same way. These are not the
// door's children, so no descriptor tells when they are gone: the group is
// looked at a few times within the grace time.
void endLeftovers(pid_t group) {
  if (::kill(-group, 0) != 0) return;  // nobody left
  ::kill(-group, SIGHUP);
  ::kill(-group, SIGCONT);
  std::int64_t end = steadyMs() + kChildGraceMs;
  while (steadyMs() < end) {
    if (::kill(-group, 0) != 0) return;
    ::poll(nullptr, 0, 10);
  }
  ::kill(-group, SIGKILL);
}

// Kills a bounded program's whole group and reaps it, unless it was reaped
// already: on every way out, an exception from the checkpoint included.
class BoundedChild {
 public:
  explicit BoundedChild(pid_t pid) : pid_(pid) {}
  ~BoundedChild() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  BoundedChild(const BoundedChild&) = delete;
  BoundedChild& operator=(const BoundedChild&) = delete;

  // Waits until the program has ended (not yet reaped, so that its group's
  // id is still its own), the checkpoint running meanwhile; past the wall
  // bound its group is killed. Then whatever it left in its group is killed.
  void wait(int exitFd, const ChildOptions& options) {
    std::int64_t deadline = options.wallMs > 0 ? steadyMs() + options.wallMs : INT64_MAX;
    for (;;) {
      siginfo_t info{};
      int w = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
      if (w == 0 && info.si_pid == pid_) break;
      if (w < 0 && errno != EINTR) break;
      if (steadyMs() > deadline) {
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
      }
      if (exitFd >= 0) {
        pollfd p{exitFd, POLLIN, 0};
        ::poll(&p, 1, 200);
      } else {
        struct timespec slice {0, 50'000'000};
        ::nanosleep(&slice, nullptr);
      }
      if (options.whileWaiting) options.whileWaiting();  // may throw: the destructor kills
    }
    ::kill(-pid_, SIGKILL);
  }
  // Reaped by the caller from here on.
  void release() { pid_ = -1; }

 private:
  pid_t pid_;
};

bool hungUp(short revents) { return (revents & (POLLHUP | POLLERR | POLLRDHUP)) != 0; }

// Blocks until the program ends, the line hangs up or a hang-up signal
// comes; true when the program ended by itself.
bool waitWatchingLine(pid_t pid, int exitFd, int lineFd) {
  for (;;) {
    if (hangupSignalled()) return false;
    // Only a hang-up or an error of the line counts; its data is the program's.
    pollfd p[3] = {{exitFd, POLLIN, 0}, {lineFd, POLLRDHUP, 0}, {signalWakeFd(), POLLIN, 0}};
    // Without a pidfd (an old kernel) the program's end is looked for a few
    // times a second.
    int n = ::poll(p, 3, exitFd >= 0 ? -1 : 200);
    if (n < 0 && errno != EINTR) return leaderEnded(pid, exitFd, 0);
    if (exitFd >= 0 ? (p[0].revents & POLLIN) != 0 : leaderEnded(pid, exitFd, 0)) return true;
    if (p[1].revents & POLLNVAL) {
      lineFd = -1;  // no descriptor to watch after all: wait as for any program
      continue;
    }
    if (hungUp(p[1].revents)) return false;
  }
}

// Received bytes held at most in each direction before that side is read
// no further.
constexpr std::size_t kRelayHeld = 64 * 1024;
// How long the program's last bytes may take to reach a line that takes
// nothing once the program has ended.
constexpr int kRelayFlushMs = 5000;

// The program has ended: what it wrote last still goes to the caller, as
// long as the line takes some of it within kRelayFlushMs.
void relayLastBytes(const LineRelay& relay, int program, std::string& toLine) {
  char buf[16384];
  for (;;) {
    ssize_t got = ::read(program, buf, sizeof buf);
    if (got <= 0) break;
    toLine += relay.encode(std::string_view(buf, static_cast<std::size_t>(got)));
  }
  std::int64_t lastProgress = steadyMs();
  while (!toLine.empty() && !hangupSignalled()) {
    std::int64_t left = kRelayFlushMs - (steadyMs() - lastProgress);
    if (left <= 0) break;
    pollfd p[2] = {{relay.writeFd, POLLOUT, 0}, {signalWakeFd(), POLLIN, 0}};
    int n = ::poll(p, 2, static_cast<int>(left));
    if (n < 0 && errno != EINTR) break;
    if (hungUp(p[0].revents) && !(p[0].revents & POLLOUT)) break;
    if (!(p[0].revents & POLLOUT)) continue;
    ssize_t sent = relay.send(toLine);
    if (sent < 0) break;
    if (sent > 0) lastProgress = steadyMs();
    toLine.erase(0, static_cast<std::size_t>(sent));
  }
}

// As waitWatchingLine, moving the bytes between the program's end of its
// socket and the relayed line meanwhile, each as soon as it comes.
bool waitRelaying(pid_t pid, int exitFd, const LineRelay& relay, int program) {
  std::string toProgram, toLine;
  bool programSends = true, programTakes = true;
  char buf[16384];
  for (;;) {
    if (hangupSignalled()) return false;
    pollfd p[5] = {
        {exitFd, POLLIN, 0},
        {relay.readFd, static_cast<short>(POLLRDHUP | (toProgram.size() < kRelayHeld ? POLLIN : 0)), 0},
        {toLine.empty() ? -1 : relay.writeFd, POLLOUT, 0},
        // Once every descriptor of the program's end is closed it would
        // report its hang-up on every pass: it leaves the set.
        {programSends || programTakes ? program : -1,
         static_cast<short>((programSends && toLine.size() < kRelayHeld ? POLLIN : 0) |
                            (programTakes && !toProgram.empty() ? POLLOUT : 0)),
         0},
        {signalWakeFd(), POLLIN, 0},
    };
    int n = ::poll(p, 5, exitFd >= 0 ? -1 : 200);
    if (n < 0 && errno != EINTR) return false;
    if (n < 0) continue;
    if (exitFd >= 0 ? (p[0].revents & POLLIN) != 0 : leaderEnded(pid, exitFd, 0)) break;
    if (p[1].revents & POLLIN) {
      if (!relay.receive(toProgram)) return false;
    } else if (hungUp(p[1].revents)) {
      return false;
    }
    if (p[2].revents & POLLOUT) {
      ssize_t sent = relay.send(toLine);
      if (sent < 0) return false;
      toLine.erase(0, static_cast<std::size_t>(sent));
    } else if (hungUp(p[2].revents)) {
      return false;
    }
    if (p[3].revents & POLLIN) {
      ssize_t got = ::read(program, buf, sizeof buf);
      if (got > 0) toLine += relay.encode(std::string_view(buf, static_cast<std::size_t>(got)));
      if (got == 0) programSends = false;
    } else if (p[3].revents & (POLLHUP | POLLERR)) {
      programSends = programTakes = false;
      toProgram.clear();
    }
    if (programTakes && (p[3].revents & POLLOUT)) {
      ssize_t put = ::send(program, toProgram.data(), toProgram.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (put > 0) toProgram.erase(0, static_cast<std::size_t>(put));
      if (put < 0 && errno == EPIPE) {
        programTakes = false;  // it closed its input: what the caller sends now is the door's
        toProgram.clear();
      }
    }
  }
  relayLastBytes(relay, program, toLine);
  return true;
}

// The argument vector and the environment as exec takes them, pointing into
// argv and the options; an empty env: the door's own.
struct ExecVectors {
  std::vector<char*> args;
  std::vector<char*> env;
};

// A relayed line: the program's standard input and output are its end of a
// socket pair, the door keeps the other. Both are closed on every way out.
class RelayPair {
 public:
  RelayPair() = default;
  RelayPair(const RelayPair&) = delete;
  RelayPair& operator=(const RelayPair&) = delete;
  ~RelayPair() {
    for (int fd : fds_)
      if (fd >= 0) ::close(fd);
  }
  bool open() { return ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_) == 0; }
  int programEnd() const { return fds_[1]; }
  int doorEnd() const { return fds_[0]; }
  // Once forked the program's end is the program's alone, and the door's
  // end is read and written without blocking.
  void handedOver() {
    if (fds_[1] < 0) return;
    ::close(fds_[1]);
    fds_[1] = -1;
    ::fcntl(fds_[0], F_SETFL, ::fcntl(fds_[0], F_GETFL) | O_NONBLOCK);
  }

 private:
  int fds_[2] = {-1, -1};
};

// Prepares them before fork; empty, or why nothing can be run.
std::string prepareExec(const std::vector<std::string>& argv, const ChildOptions& options, ExecVectors& exec) {
  if (argv.empty() || argv[0].empty()) return "nothing to run";
  for (const std::string& a : argv) exec.args.push_back(const_cast<char*>(a.c_str()));
  exec.args.push_back(nullptr);
  if (options.environment) {
    if (argv[0].find('/') == std::string::npos) return "no full path for " + argv[0];
    for (const std::string& e : *options.environment) exec.env.push_back(const_cast<char*>(e.c_str()));
    exec.env.push_back(nullptr);
  }
  return {};
}

// What the child wrote to the report pipe before exec closed it: a whole
// ChildFailure when it could not get that far, nothing when it ran. The
// pipe is closed.
ssize_t readStartReport(int fd, ChildFailure& failure) {
  ssize_t got;
  do {
    got = ::read(fd, &failure, sizeof failure);
  } while (got < 0 && errno == EINTR);
  ::close(fd);
  return got;
}

// Waits for a watched program (its line watched, or relayed through the
// program's end of the socket pair) or a bounded one to end, not yet
// reaping it; a plain one is left to the reaping. True when a watched
// program ended by itself: its group may still hold something.
bool awaitChild(pid_t pid, const ChildOptions& options, bool watched, std::optional<BoundedChild>& bounded,
                int programEnd) {
  if (watched) {
    int exitFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    bool byItself = options.relay != nullptr ? waitRelaying(pid, exitFd, *options.relay, programEnd)
                                             : waitWatchingLine(pid, exitFd, options.hangupFd);
    if (!byItself) stopGroup(pid, exitFd);
    if (exitFd >= 0) ::close(exitFd);
    return byItself;
  }
  if (bounded) {
    int exitFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    struct FdCloser {
      int fd;
      ~FdCloser() {
        if (fd >= 0) ::close(fd);
      }
    } closer{exitFd};
    bounded->wait(exitFd, options);
  }
  return false;
}

// The step the child reported it could not take, as the error text.
std::string startFailureText(const ChildFailure& failure, const std::vector<std::string>& argv,
                             const ChildOptions& options) {
  std::string why = std::strerror(failure.err);
  switch (failure.step) {
    case kStepDirectory: return "cannot enter " + options.directory + " for " + argv[0] + ": " + why;
    case kStepFds: return std::string("cannot hand the line to ") + argv[0] + ": " + why;
    default: return std::string("cannot run ") + argv[0] + ": " + why;
  }
}

}  // namespace

int runChild(const std::vector<std::string>& argv, const ChildOptions& options, std::string* error, ChildEnd* end) {
  auto failWith = [error](std::string text) {
    if (error) *error = std::move(text);
    return -1;
  };
  // Everything the child needs is prepared before fork.
  ExecVectors exec;
  if (std::string why = prepareExec(argv, options, exec); !why.empty()) return failWith(std::move(why));
  const char* directory = options.directory.empty() ? nullptr : options.directory.c_str();

  RelayPair pair;
  int inFd = options.stdinFd, outFd = options.stdoutFd;
  if (options.relay != nullptr) {
    if (!pair.open()) return failWith(std::string("cannot relay the line to ") + argv[0] + ": " + std::strerror(errno));
    inFd = outFd = pair.programEnd();
  }

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return failWith(std::string("cannot start ") + argv[0] + ": " + std::strerror(errno));
  pid_t pid = ::fork();
  if (pid < 0) {
    int e = errno;
    ::close(report[0]);
    ::close(report[1]);
    return failWith(std::string("cannot start ") + argv[0] + ": " + std::strerror(e));
  }
  const bool watched = options.hangupFd >= 0 || options.relay != nullptr;
  const bool bounded = !watched && (options.wallMs > 0 || options.whileWaiting);
  if (pid == 0) {
    ChildPlan plan{exec.args.data(), options.environment ? exec.env.data() : nullptr, directory, inFd, outFd,
                   options.nullStdio, watched || bounded, &options.limits};
    childSide(plan, report[1]);
  }
  ::close(report[1]);
  pair.handedOver();
  ForegroundHandover foreground;
  if (watched || bounded) ::setpgid(pid, pid);  // also here, so that no signal can miss the group
  if (watched) foreground.handTo(inFd, pid);
  std::optional<BoundedChild> boundedChild;
  if (bounded) boundedChild.emplace(pid);

  ChildFailure failure{0, 0};
  const ssize_t got = readStartReport(report[0], failure);
  const bool leftovers = got == 0 && awaitChild(pid, options, watched, boundedChild, pair.doorEnd());
  if (boundedChild) boundedChild->release();
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return failWith(std::string("lost track of ") + argv[0] + ": " + std::strerror(errno));
  }
  if (leftovers) endLeftovers(pid);
  foreground.takeBack();
  if (got == static_cast<ssize_t>(sizeof failure)) return failWith(startFailureText(failure, argv, options));
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) {
    if (end != nullptr) *end = {true, WTERMSIG(status)};
    return 128 + WTERMSIG(status);
  }
  return failWith(std::string(argv[0]) + " ended in an unknown way");
}
}  // namespace kestamor
