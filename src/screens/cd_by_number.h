#pragma once
// Any CD in a few keys: from the CD menu the caller types a CD's number (up
// to four digits) on row 23 and ENTER, and the CD is chosen as from its
// page, with the same security and off-line rules.
#include "core/flow.h"

namespace kestamor {

class Door;

// The "Go to CD number: " prompt; ends where choosing the CD ends, or back
// in the menu's key loop (markerRedraw) when the caller gives no number.
Entry goToCd(Door& door);

}  // namespace kestamor
