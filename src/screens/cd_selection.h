#pragma once
#include "core/flow.h"

namespace kestamor {

class Door;

// ENTER on a CD number at the CD menu: works out the CD of the page, sets the
// work and description directories, applies the security and off-line rules
// and hands over to the directory list (or back to the CD menu).
Entry selectCd(Door& door);

// Gives back the file allowance a restricted browse took away, keeping what
// was charged meanwhile; nothing when none was taken. Run when the caller
// leaves that CD (back to the CD menu, or another CD selected).
void restoreFileAllowance(Door& door);

}  // namespace kestamor
