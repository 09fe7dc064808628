#pragma once
// SIGHUP and SIGTERM end the call like a lost carrier; SIGINT too when the
// console is not in raw mode. The handler only sets a flag and wakes the
// waiter through a pipe; the door reacts at its next checkpoint.
namespace kestamor {

void installSignalWatch();
// True once one of the watched signals has arrived.
bool hangupSignalled();
// The name of the first watched signal that arrived ("SIGTERM"), or empty.
const char* hangupSignalName();
// Readable once a watched signal has arrived; -1 before installSignalWatch.
int signalWakeFd();

// While it lives, the keys that signal the terminal's foreground group
// (Ctrl-C, Ctrl-\, Ctrl-Z: SIGINT, SIGQUIT, SIGTSTP) are ignored by this
// process: a program that shares its terminal (the operator's shell) gets
// them, and they neither end the call nor stop the door. Children start with
// the default handling all the same (runChild resets it).
class TerminalSignalsIgnored {
 public:
  TerminalSignalsIgnored();
  ~TerminalSignalsIgnored();
  TerminalSignalsIgnored(const TerminalSignalsIgnored&) = delete;
  TerminalSignalsIgnored& operator=(const TerminalSignalsIgnored&) = delete;

 private:
  struct Saved;
  Saved* saved_;
};

}  // namespace kestamor
