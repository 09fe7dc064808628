#pragma once
// Last-resort return of the sysop's terminal. The console's destructor gives
// the terminal back in the normal course; this covers the ends that skip it:
// exit() from deep inside, an uncaught exception, a crash, or a terminating
// signal the door itself does not watch. The terminal is process-wide, so
// this one piece of state is too.
#include <termios.h>

#include <string_view>

namespace kestamor {

// From now on every abnormal end puts `original` back on fd and writes
// `resetBytes` (attributes off, cursor shown, normal screen) to it first.
void armTerminalRestore(int fd, const termios& original, std::string_view resetBytes);
// The console gave the terminal back itself.
void disarmTerminalRestore();
// Puts the terminal back now if armed. Safe inside a signal handler.
void restoreTerminalNow();

}  // namespace kestamor
