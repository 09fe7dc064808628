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

}  // namespace kestamor
