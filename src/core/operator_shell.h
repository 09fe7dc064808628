#pragma once
// Alt-D at the CD menu: the operator takes the machine over with a command
// shell while the caller waits on line.
#include <string>

namespace kestamor {

class Door;

// Tells the caller, hands the console to the operator's $SHELL (else /bin/sh)
// and waits for it to end. The caller's keys stay in the line's buffer. The
// minute timer is held meanwhile, so the time in the shell is not charged to
// the caller; a board event whose minute passed meanwhile ends the call.
void operatorShell(Door& door, const std::string& sysopName, bool local);

}  // namespace kestamor
