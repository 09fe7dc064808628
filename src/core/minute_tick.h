#pragma once
#include <ctime>
#include <string>

namespace kestamor {

class Door;

// Once a minute: time limit, board event, idle time-out, status bar and the
// error-count reset. May end the call.
void minuteTick(Door& door);

// Whether the board's event time (its first five characters, "hh:mm") is the
// minute of now. An empty event time never matches.
bool eventTimeMatches(const std::string& eventTime, const std::tm& now);

}  // namespace kestamor
