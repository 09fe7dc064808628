/*
 * Runs a door against scripted input in simulated time. When the door waits, Script::wait releases
 * steps into the fake line or console until something it watches is ready, or else moves the clock
 * forward. A step goes out only once the one before it is consumed, so input never piles up ahead
 * of the door. Nothing here sleeps; time passes only when the clock is set or advanced.
 */
#include "support/fakes.h"

#include <algorithm>

namespace kestamor::test {

FakeClock::FakeClock() { setLocalTime(2026, 12, 22, 10, 0, 0); }

// nowMs_ is taken off because wallMs() adds it back: with nowMs_ at 5000, the base lies 5 seconds
// before the given time. The -1 lets mktime work out daylight saving.
void FakeClock::setLocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  wallBaseMs_ = static_cast<std::int64_t>(std::mktime(&t)) * 1000 - nowMs_;
}

int FakeLine::readChar() {
  // Besides guarding the empty queue, this call runs onCharsWaiting and marks all queued bytes as
  // read ahead. A 0 byte looks the same as no byte.
  if (charsWaiting() == 0) return 0;
  int b = incoming.front();
  incoming.pop_front();
  if (readAhead_ > 0) --readAhead_;
  return b;
}

void FakeLine::transmit(std::string_view bytes) {
  // Sending reads nothing from the line.
  if (closed || (lost_ && watch == 2)) return;
  sent.append(bytes);
  if (onTransmit) onTransmit(bytes);
}

std::string FakeConsole::readKey(std::int64_t) {
  if (keys.empty()) return {};
  std::string k = keys.front();
  keys.pop_front();
  return k;
}

Script& Script::remote(std::string bytes) {
  steps_.push_back({Step::remoteBytes, std::move(bytes), 0, {}});
  return *this;
}

Script& Script::local(std::string key) {
  steps_.push_back({Step::localKey, std::move(key), 0, {}});
  return *this;
}

Script& Script::localKeys(const std::string& keys) {
  for (char c : keys) local(std::string(1, c));
  return *this;
}

Script& Script::wait(std::int64_t ms) {
  steps_.push_back({Step::pause, {}, ms, {}});
  return *this;
}

Script& Script::hangup() {
  steps_.push_back({Step::hangupLine, {}, 0, {}});
  return *this;
}

Script& Script::call(std::function<void()> fn) {
  steps_.push_back({Step::callback, {}, 0, std::move(fn)});
  return *this;
}

bool Script::stepConsumed() const {
  if (next_ == 0) return true;
  const Step& s = steps_[next_ - 1];
  switch (s.kind) {
    case Step::remoteBytes: return line_.incoming.empty();
    case Step::localKey: return console_.keys.empty();
    case Step::pause: return clock_.monotonicMs() >= pauseUntil_;
    case Step::hangupLine:
    case Step::callback: return true;
  }
  return true;
}

bool Script::releaseNext() {
  if (next_ >= steps_.size() || !stepConsumed()) return false;
  Step& s = steps_[next_++];
  switch (s.kind) {
    case Step::remoteBytes:
      for (char c : s.text) line_.incoming.push_back(static_cast<unsigned char>(c));
      break;
    case Step::localKey: console_.keys.push_back(s.text); break;
    // The pause counts from its release, not from the end of an earlier wait.
    case Step::pause: pauseUntil_ = clock_.monotonicMs() + s.ms; break;
    case Step::hangupLine: line_.hangUpNow(); break;
    case Step::callback: s.fn(); break;
  }
  return true;
}

void Script::wait(std::span<const WaitFd> fds, std::int64_t deadlineMs) {
  bool keysWatched = false, lineWatched = false, lineHangup = false;
  for (const WaitFd& w : fds) {
    if (w.fd == kFakeConsoleFd) keysWatched = true;
    if (w.fd == kFakeLineFd) {
      lineHangup = true;
      lineWatched = w.readable;
    }
  }
  // Readiness is checked before each release, so a step that wakes the door ends the wait at once,
  // with no time passed.
  for (;;) {
    if (keysWatched && !console_.keys.empty()) return;
    if (lineWatched && line_.bytesWakingAWait() != 0) return;
    if (lineHangup && line_.hungUp()) return;
    if (releaseNext()) continue;
    std::int64_t next = deadlineMs;
    // A running pause can end the wait early: with a deadline of 5000 and a pause until 3000, the
    // clock stops at 3000, and the next wait can release the following step.
    if (next_ > 0 && steps_[next_ - 1].kind == Step::pause && clock_.monotonicMs() < pauseUntil_)
      next = std::min(next, pauseUntil_);
    // A timed wait that takes no input (a guard time, a trap's pause) is not
    // the door waiting for the script: it runs the clock even in fail mode.
    bool waitsForInput = keysWatched || lineWatched;
    if (next == kNoDeadline || (exhausted() && whenExhausted == WhenExhausted::fail && waitsForInput))
      throw std::runtime_error("the door waits and the script has nothing more for it");
    if (next > limitMs) throw std::runtime_error("simulated time ran past the script's limit");
    // A deadline already past returns without turning the clock back.
    if (next > clock_.monotonicMs()) clock_.setNow(next);
    return;
  }
}

}  // namespace kestamor::test
