#include "platform/console/console_restore.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace kestamor {
namespace {

// Only async-signal-safe state: plain values written before arming.
volatile std::sig_atomic_t gArmed = 0;
int gFd = -1;
pid_t gOwner = 0;  // a forked child that exits must not touch the parent's screen
termios gOriginal{};
char gReset[256];
std::size_t gResetLen = 0;

std::terminate_handler gPreviousTerminate = nullptr;

// Crashes: restored first, then handed to whoever handled them before (the
// default action, or a sanitizer's report).
constexpr std::array kCrashSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// Terminating signals nobody else watches (the door watches SIGHUP, SIGTERM
// and SIGINT itself and ends through its normal path).
constexpr std::array kEndSignals = {SIGHUP, SIGTERM, SIGINT, SIGQUIT};
struct sigaction gPrevious[65];

void onFatalSignal(int sig, siginfo_t* info, void*) {
  restoreTerminalNow();
  sigaction(sig, &gPrevious[sig], nullptr);
  // A fault comes back by itself when the instruction runs again; a sent
  // signal must be raised anew to reach the previous action.
  if (info == nullptr || info->si_code <= 0 || sig == SIGABRT) raise(sig);
}

void onTerminate() {
  restoreTerminalNow();
  if (gPreviousTerminate) gPreviousTerminate();
  std::abort();
}

void installOnce() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  std::atexit(restoreTerminalNow);
  gPreviousTerminate = std::set_terminate(onTerminate);
  struct sigaction sa {};
  sa.sa_sigaction = onFatalSignal;
  sa.sa_flags = SA_SIGINFO;
  sigemptyset(&sa.sa_mask);
  for (int sig : kCrashSignals) sigaction(sig, &sa, &gPrevious[sig]);
  for (int sig : kEndSignals) {
    struct sigaction current {};
    sigaction(sig, nullptr, &current);
    if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_DFL) sigaction(sig, &sa, &gPrevious[sig]);
  }
}

}  // namespace

void armTerminalRestore(int fd, const termios& original, std::string_view resetBytes) {
  gArmed = 0;
  gFd = fd;
  gOwner = ::getpid();
  gOriginal = original;
  gResetLen = std::min(resetBytes.size(), sizeof gReset);
  std::memcpy(gReset, resetBytes.data(), gResetLen);
  installOnce();
  gArmed = 1;
}

void disarmTerminalRestore() { gArmed = 0; }

void restoreTerminalNow() {
  if (!gArmed || ::getpid() != gOwner) return;
  gArmed = 0;
  std::size_t done = 0;
  while (done < gResetLen) {
    ssize_t n = ::write(gFd, gReset + done, gResetLen - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::tcsetattr(gFd, TCSANOW, &gOriginal);
}

}  // namespace kestamor
