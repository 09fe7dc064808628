#pragma once
#include "core/flow.h"

namespace kestamor {

class Door;

// ENTER on a CD number at the CD menu: works out the CD of the page, sets the
// work and description directories, applies the security and off-line rules
// and hands over to the directory list (or back to the CD menu).
Entry selectCd(Door& door);

// CD number c chosen, by its page or by its number: everything selectCd
// does once it knows the number.
Entry openCd(Door& door, int c);

// What the security rule lets the caller do on CD n: open it, browse it
// without downloading (the restricted browse of sysop level 9500), or not
// even learn of it.
// The call's work directory: the local one in a local call, else the
// node's under the home directory.
void setWorkDir(Door& door);

enum class CdAccess { open, browseOnly, refused };
CdAccess cdAccess(const Door& door, int cdNumber);

// Gives back the file allowance a restricted browse took away, keeping what
// was charged meanwhile; nothing when none was taken. Run when the caller
// leaves that CD (back to the CD menu, or another CD selected).
void restoreFileAllowance(Door& door);

}  // namespace kestamor
