#pragma once
// Fakes for driving a whole Door like a caller: a clock that jumps to the next
// deadline, a line and a console fed by one script, and every byte sent kept.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/os/clock.h"
#include "platform/console/console.h"
#include "platform/line/line.h"
#include "platform/os/waiter.h"

namespace kestamor::test {

class FakeClock final : public Clock {
 public:
  // Wall clock starts at 2026-12-22 10:00:00 in the local time zone unless set.
  FakeClock();
  std::int64_t monotonicMs() const override { return nowMs_; }
  std::int64_t wallMs() const override { return wallBaseMs_ + nowMs_; }
  // Pauses as the real clock makes them under the test-only divisor.
  std::int64_t pauseMs(std::int64_t ms) const override { return ms / pauseDivisor; }
  std::int64_t pauseDivisor = 1;
  void advance(std::int64_t ms) { nowMs_ += ms; }
  void setNow(std::int64_t ms) { nowMs_ = ms; }
  // Sets the wall clock so that "now" reads as the given local time.
  void setLocalTime(int year, int month, int day, int hour, int minute, int second);

 private:
  std::int64_t nowMs_ = 0;
  std::int64_t wallBaseMs_ = 0;
};

constexpr int kFakeConsoleFd = 1000;
constexpr int kFakeLineFd = 1001;

class FakeLine final : public Line {
 public:
  int pollFd() const override { return leavesPollWhenLost && lost_ ? -1 : kFakeLineFd; }
  void setCarrierWatch(int mode) override { watch = mode; }
  int charsWaiting() override {
    if (onCharsWaiting) onCharsWaiting();
    readAhead_ = incoming.size();
    return closed || (lost_ && watch == 2) ? 0 : static_cast<int>(incoming.size());
  }
  int readChar() override;
  void transmit(std::string_view bytes) override;
  bool carrierLost() const override {
    readAhead_ = incoming.size();
    return lost_ && watch == 2;
  }
  void drain() override { ++drains; }
  void discardInput() override {
    incoming.clear();
    readAhead_ = 0;
  }
  void closePort() override {
    if (onClose && !closed) onClose();
    closed = true;
  }
  int childInFd() const override { return -1; }
  int childOutFd() const override { return -1; }
  bool isSerialPort() const override { return serialPort; }

  void hangUpNow() { lost_ = true; }
  bool hungUp() const { return lost_; }

  std::deque<unsigned char> incoming;  // bytes the caller has typed, not yet read
  std::string sent;                    // every byte the door sent
  int watch = 2;
  int drains = 0;
  // A serial port with its modem, unless a test says otherwise.
  bool serialPort = true;
  bool closed = false;
  // Called after every transmit: a scripted receiver answers here.
  std::function<void(std::string_view)> onTransmit;
  // Called when the door closes the line (the first time).
  std::function<void()> onClose;
  // Called first thing in every charsWaiting(): a test can make the carrier
  // go at the very moment the door looks at the line.
  std::function<void()> onCharsWaiting;
  // As the real line does, a lost line then leaves the poll set (pollFd()
  // gives -1), so only the door's own look at the carrier can notice it.
  bool leavesPollWhenLost = false;
  // The bytes that would make the line's descriptor readable. As on a real
  // line, bytes the door has once asked about (charsWaiting, carrierLost)
  // are in its own buffer and no longer wake a wait; only the bytes that
  // arrived since do.
  std::size_t bytesWakingAWait() const { return incoming.size() - std::min(readAhead_, incoming.size()); }

 private:
  bool lost_ = false;
  // How many of the bytes at the front of incoming the door has read ahead
  // (a test that empties incoming itself leaves this past its end).
  mutable std::size_t readAhead_ = 0;
};

class FakeConsole final : public Console {
 public:
  int pollFd() const override { return kFakeConsoleFd; }
  std::string readKey(std::int64_t) override;
  bool keyPending() const override { return !keys.empty(); }
  std::int64_t keyDeadlineMs() const override { return kNoDeadline; }
  void render(const ScreenModel& screen) override {
    lastRendered = screen;
    ++renders;
  }
  void suspend() override { ++suspends; }
  void resume() override { ++resumes; }
  void beep() override { ++beeps; }

  std::deque<std::string> keys;  // local keys waiting ("\0H" for cursor up)
  ScreenModel lastRendered;
  int renders = 0;
  int suspends = 0;
  int resumes = 0;
  int beeps = 0;
};

// What happens when the door waits for a key or a byte and the script has
// nothing left (a timed wait that takes no input always runs the clock).
enum class WhenExhausted { runClock, fail };

// The caller's and the sysop's actions in order. A step is released when the
// door waits and the step before it has been taken in full (bytes read, keys
// taken, time passed), so each step answers the screen the door is showing.
class Script final : public Waiter {
 public:
  Script(FakeClock& clock, FakeLine& line, FakeConsole& console)
      : clock_(clock), line_(line), console_(console) {}

  Script& remote(std::string bytes);          // the caller types these bytes
  Script& local(std::string key);             // one local key
  Script& localKeys(const std::string& keys); // each character one local key
  Script& wait(std::int64_t ms);              // nothing happens for ms
  Script& hangup();                           // the carrier drops
  Script& call(std::function<void()> fn);     // runs fn at that point

  WhenExhausted whenExhausted = WhenExhausted::runClock;
  // Upper bound on simulated time, so a door that never ends fails the test.
  std::int64_t limitMs = 30LL * 24 * 3600 * 1000;
  bool exhausted() const { return next_ >= steps_.size() && stepConsumed(); }

  void wait(std::span<const WaitFd> fds, std::int64_t deadlineMs) override;

 private:
  struct Step {
    enum Kind { remoteBytes, localKey, pause, hangupLine, callback } kind;
    std::string text;
    std::int64_t ms = 0;
    std::function<void()> fn;
  };
  bool stepConsumed() const;
  bool releaseNext();

  FakeClock& clock_;
  FakeLine& line_;
  FakeConsole& console_;
  std::vector<Step> steps_;
  std::size_t next_ = 0;        // index of the next step to release
  std::int64_t pauseUntil_ = -1;  // while a released pause runs
};

}  // namespace kestamor::test
