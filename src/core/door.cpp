#include "core/door.h"

#include <algorithm>
#include <cstdlib>

#include "core/error_log.h"
#include "core/exit.h"
#include "core/minute_tick.h"

namespace kestamor {

namespace {
// Sets a flag for the length of a scope, whichever way the scope is left.
struct FlagGuard {
  explicit FlagGuard(bool& f) : flag(f) { flag = true; }
  ~FlagGuard() { flag = false; }
  FlagGuard(const FlagGuard&) = delete;
  FlagGuard& operator=(const FlagGuard&) = delete;
  bool& flag;
};
}  // namespace

Door::Door(Console& console_, const Clock& clock_, Waiter& waiter_, std::string startDir)
    : console(console_), clock(clock_), waiter(waiter_), fs(std::move(startDir)), term(console_, clock_, *this) {
  fs.setProblemLog([this](const std::string& text) { logProblem(*this, text); });
  fs.setLockPatience(&lockWait_);
}

bool Door::LockWait::waitToRetry(bool firstTry) {
  std::int64_t now = door_.clock.monotonicMs();
  if (firstTry) deadlineMs_ = now + kLockWaitMs;
  if (now >= deadlineMs_) return false;
  std::int64_t ms = std::min(kLockRetryMs, deadlineMs_ - now);
  if (door_.ending) {
    std::int64_t until = now + ms;
    while (door_.clock.monotonicMs() < until) door_.waiter.wait({}, until);
  } else {
    door_.waitWatchingCarrier(ms);
  }
  return true;
}

void Door::attachLine(std::unique_ptr<Line> line) {
  line_ = std::move(line);
  term.attachLine(line_.get(), call.local);
}

void Door::startMinuteTimer() {
  nextTickMs_ = clock.monotonicMs() + 60000;
  heldTickLeftMs_ = -1;
}

void Door::holdMinuteTimer() {
  if (nextTickMs_ == kNoDeadline || heldTickLeftMs_ >= 0) return;
  heldTickLeftMs_ = std::max<std::int64_t>(0, nextTickMs_ - clock.monotonicMs());
  nextTickMs_ = kNoDeadline;
}

void Door::releaseMinuteTimer() {
  if (heldTickLeftMs_ < 0) return;
  nextTickMs_ = clock.monotonicMs() + heldTickLeftMs_;
  heldTickLeftMs_ = -1;
}

void Door::checkpoint() {
  // Once hanging up nothing more is acted on: the hang-up itself sends and
  // waits, and passes here on the way.
  if (hangingUp) return;
  if ((line_ && line_->carrierLost()) || hangupRequested()) {
    hangUp(*this);  // never returns
  }
  // Ticks never nest, and none runs once the call is ending (the exit
  // sequence clears this again when a countdown is cancelled).
  if (inTick_ || ending) return;
  while (clock.monotonicMs() >= nextTickMs_) {
    // A minute that passed inside a transfer had the caller busy: the tick
    // counts it, and counts it as no idle minute.
    const bool busy = nextTickMs_ <= busyUntilMs_;
    if (busy) call.idleMinutes = kBusyMinute;
    nextTickMs_ += 60000;
    ++ticksRun_;
    FlagGuard guard(inTick_);
    minuteTick(*this);
    if (busy) call.idleMinutes = 0;
  }
}

void Door::transferEnded() {
  busyUntilMs_ = clock.monotonicMs();
  keyTaken();
}

void Door::idle(std::int64_t deadlineMs, bool watchLine) {
  // Bytes already read into the line's buffer (by a send since the screen
  // last looked) wake no poll: they are the caller's next key, not a reason
  // to sleep.
  if (watchLine && line_ && (line_->charsWaiting() != 0 || term.remoteKeyWaiting())) return;
  // A line found gone has left the poll set and would wake nothing: the
  // hang-up must not wait for the next tick.
  if (line_ && line_->pollFd() < 0) checkpoint();
  console.render(term.screen);
  // A caller's lone ESC becomes a key when its short wait is over.
  std::int64_t until = std::min({deadlineMs, ending || inTick_ ? kNoDeadline : nextTickMs_, console.keyDeadlineMs(),
                                 watchLine ? term.remoteKeyDeadlineMs() : kNoDeadline});
  WaitFd fds[2] = {{console.pollFd(), true}, {line_ ? line_->pollFd() : -1, watchLine}};
  waiter.wait(fds, until);
  checkpoint();
}

void Door::pause(std::int64_t ms) {
  std::int64_t deadline = clock.monotonicMs() + clock.pauseMs(ms);
  int ticksBefore = ticksRun_;
  while (clock.monotonicMs() < deadline && !console.keyPending() && ticksRun_ == ticksBefore)
    idle(deadline, false);
}

void Door::delayTicks(int ticks) {
  std::int64_t deadline = clock.monotonicMs() + clock.pauseMs(ticksToMs(std::abs(ticks)));
  while (clock.monotonicMs() < deadline) {
    console.render(term.screen);
    waiter.wait({}, deadline);
  }
}

void Door::waitWatchingCarrier(std::int64_t ms) {
  std::int64_t deadline = clock.monotonicMs() + clock.pauseMs(ms);
  while (clock.monotonicMs() < deadline) {
    if (line_ && line_->pollFd() < 0) checkpoint();  // as in idle: a line gone wakes no poll
    console.render(term.screen);
    // The line is watched for a hang-up only; bytes the caller types stay
    // waiting for whoever reads them after the wait.
    WaitFd fds[1] = {{line_ ? line_->pollFd() : -1, false}};
    waiter.wait(fds, deadline);
    checkpoint();
  }
}

void Door::trap(int runTimeError, std::string text, std::string cause) {
  // A failure while the trap itself is logging is not trapped again.
  if (inTrap_) return;
  {
    FlagGuard guard(inTrap_);
    call.runTimeError = runTimeError;
    call.errorText = std::move(text);
    logError(*this, call.errorText, cause);
  }
  call.errorText.clear();
  ++call.errorCount;
  delayTicks(36);
  // Inside the exit sequence a failure is logged and the sequence goes on.
  if (call.errorCount == 15 && !ending) exitSequence(*this);
}

}  // namespace kestamor
