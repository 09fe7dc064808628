#pragma once
// DOOR32.SYS, the drop file of boards that hand the door its caller as an
// inherited descriptor: line 1 the comm type (exactly 0 local, 1 serial,
// 2 telnet; anything else is refused), line 2 the descriptor (-1: the caller
// is on the door's standard input and output, as boards that run their doors
// on a pty or pipes write it), line 3 the speed, line 5 the user record, lines 6 to
// 11 the name, alias, security level, minutes left, emulation (0 ASCII,
// 1 ANSI, ...) and node. It is read, never written.
//
// When the board also writes DOOR.SYS, DOOR32.SYS gives the line (local or
// not, the descriptor, the speed) and DOOR.SYS everything else: the caller,
// the allowances and the counters, which go back to the board through
// DOOR.SYS as always. Alone, DOOR32.SYS gives the caller too; nothing is then
// written back, and as it carries no download allowance the door's own
// (CDKEST.CFG line 3) is the only one.
#include <string>
#include <string_view>

namespace kestamor {

class Door;

// DOOR32.SYS in the node's drop-file directory (any case of the name).
std::string door32SysPath(const Door& door);

// Whether DOOR32.SYS's handle puts the caller on standard input and output.
bool door32OnStdio(std::string_view handle);

// Reads DOOR32.SYS; alone: no DOOR.SYS was read, so the caller's values come
// from it as well.
void readDoor32Sys(Door& door, bool alone);

}  // namespace kestamor
