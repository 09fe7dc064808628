#pragma once
// Every way a call ends.
namespace kestamor {

class Door;

// The orderly end: the automatic log-off countdown, the caller's screen
// cleared, the event or idle message, the drop files, the hang-up where
// required, the line closed. Throws CallEnded, or Reenter{menuEntry} when the
// caller cancels the countdown.
[[noreturn]] void exitSequence(Door& door);
// Writes the drop files back (when no end of the call has yet), disconnects
// the caller ("+++", pause, "ATH") and ends the call; also what a lost
// carrier and a hang-up signal run. Throws CallEnded.
[[noreturn]] void hangUp(Door& door);

}  // namespace kestamor
