#include "core/door.h"

#include <algorithm>
#include <cstdlib>

#include "core/error_log.h"
#include "core/exit.h"
#include "core/minute_tick.h"

namespace kestamor {

Door::Door(Console& console_, const Clock& clock_, Waiter& waiter_, std::string startDir)
    : console(console_), clock(clock_), waiter(waiter_), fs(std::move(startDir)), term(console_, clock_, *this) {}

void Door::attachLine(std::unique_ptr<Line> line) {
  line_ = std::move(line);
  term.attachLine(line_.get(), call.local);
}

void Door::startMinuteTimer() { nextTickMs_ = clock.monotonicMs() + 60000; }

void Door::checkpoint() {
  if (hangingUp) return;
  if ((line_ && line_->carrierLost()) || hangupRequested()) {
    hangUp(*this);  // never returns
  }
  if (inTick_ || ending) return;
  while (clock.monotonicMs() >= nextTickMs_) {
    nextTickMs_ += 60000;
    ++ticksRun_;
    struct Guard {
      bool& flag;
      ~Guard() { flag = false; }
    } guard{inTick_};
    inTick_ = true;
    minuteTick(*this);
  }
}

void Door::idle(std::int64_t deadlineMs, bool watchLine) {
  console.render(term.screen);
  std::int64_t until = std::min({deadlineMs, ending || inTick_ ? kNoDeadline : nextTickMs_, console.keyDeadlineMs()});
  WaitFd fds[2] = {{console.pollFd(), true}, {line_ ? line_->pollFd() : -1, watchLine}};
  waiter.wait(fds, until);
  checkpoint();
}

void Door::pause(std::int64_t ms) {
  std::int64_t deadline = clock.monotonicMs() + ms;
  int ticksBefore = ticksRun_;
  while (clock.monotonicMs() < deadline && !console.keyPending() && ticksRun_ == ticksBefore)
    idle(deadline, false);
}

void Door::delayTicks(int ticks) {
  std::int64_t deadline = clock.monotonicMs() + ticksToMs(std::abs(ticks));
  while (clock.monotonicMs() < deadline) {
    console.render(term.screen);
    waiter.wait({}, deadline);
  }
}

void Door::trap(int runTimeError, std::string text) {
  if (call.searching == 1) call.resultCode = 3;
  call.runTimeError = runTimeError;
  call.errorText = std::move(text);
  logError(*this, call.errorText);
  call.errorText.clear();
  ++call.errorCount;
  delayTicks(36);
  if (call.errorCount == 15) exitSequence(*this);
}

}  // namespace kestamor
