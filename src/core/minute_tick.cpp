#include "core/minute_tick.h"

#include <cstdio>

#include "core/door.h"
#include "core/exit.h"
#include "core/status_bar.h"

namespace kestamor {

bool eventTimeMatches(const std::string& eventTime, const std::tm& now) {
  if (eventTime.empty()) return false;
  char hhmm[16];
  std::snprintf(hhmm, sizeof hhmm, "%02d:%02d", now.tm_hour, now.tm_min);
  return eventTime.substr(0, 5) == hhmm;
}

void minuteTick(Door& door) {
  CallState& call = door.call;
  call.exitReason = ExitReason::none;
  ++call.elapsedMinutes;
  if (call.timeLimit == call.elapsedMinutes) exitSequence(door);
  if (eventTimeMatches(call.eventTime, door.clock.localTime())) {
    call.exitReason = ExitReason::boardEvent;
    exitSequence(door);
  }
  --call.minutesLeft;
  ++call.idleMinutes;
  if (door.config.idleLimit <= call.idleMinutes) {
    call.exitReason = ExitReason::idle;
    exitSequence(door);
  }
  call.minutesLeftText = std::to_string(call.minutesLeft);
  if (call.minutesLeft <= 5) exitSequence(door);
  redrawStatusBar(door);
  // A minute without a new run-time error clears the error count.
  if (call.errorCount == call.errorCountAtLastTick) call.errorCount = 0;
  call.errorCountAtLastTick = call.errorCount;
}

}  // namespace kestamor
