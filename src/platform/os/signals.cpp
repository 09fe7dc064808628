/*
 * Turns a hang-up signal into a flag and a byte in a pipe, so that both a checkpoint and a poll
 * notice it. The flag is never cleared here, while the pipe is emptied by whoever waits on it.
 * TerminalSignalsIgnored works apart from this, swapping handlers for its lifetime.
 */
#include "platform/os/signals.h"

#include <csignal>
#include <fcntl.h>

#include <cstddef>
#include <initializer_list>
#include <unistd.h>

namespace kestamor {
namespace {

volatile std::sig_atomic_t gSignalled = 0;
int gPipe[2] = {-1, -1};

void onSignal(int sig) {
  // The first signal is kept: SIGHUP followed by SIGTERM still reports SIGHUP.
  if (gSignalled == 0) gSignalled = sig;
  if (gPipe[1] >= 0) {
    char b = 1;
    [[maybe_unused]] auto n = ::write(gPipe[1], &b, 1);
  }
}

}  // namespace

void installSignalWatch() {
  // Made once, however often this is called. Non-blocking, so a full pipe cannot hang the handler;
  // without a pipe the flag still works.
  if (gPipe[0] < 0 && ::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) gPipe[0] = gPipe[1] = -1;
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGHUP, SIGTERM, SIGINT}) sigaction(sig, &sa, nullptr);
  struct sigaction ign {};
  ign.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ign, nullptr);  // a closed line shows as EPIPE, not a kill
}

bool hangupSignalled() { return gSignalled != 0; }

const char* hangupSignalName() {
  switch (gSignalled) {
    case 0: return "";
    case SIGHUP: return "SIGHUP";
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    default: return "a signal";
  }
}

int signalWakeFd() { return gPipe[0]; }

struct TerminalSignalsIgnored::Saved {
  static constexpr std::size_t kCount = 3;
  static constexpr int kSignals[kCount] = {SIGINT, SIGQUIT, SIGTSTP};
  struct sigaction actions[kCount] {};
};

TerminalSignalsIgnored::TerminalSignalsIgnored() : saved_(new Saved) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (std::size_t i = 0; i < Saved::kCount; ++i) ::sigaction(Saved::kSignals[i], &ignore, &saved_->actions[i]);
}

TerminalSignalsIgnored::~TerminalSignalsIgnored() {
  // SIGINT goes back to onSignal if the watch was installed before this object.
  for (std::size_t i = 0; i < Saved::kCount; ++i) ::sigaction(Saved::kSignals[i], &saved_->actions[i], nullptr);
  delete saved_;
}

}  // namespace kestamor
