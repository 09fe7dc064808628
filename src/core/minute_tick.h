#pragma once
namespace kestamor {

class Door;

// Once a minute: time limit, board event, idle time-out, status bar and the
// error-count reset. May end the call.
void minuteTick(Door& door);

}  // namespace kestamor
