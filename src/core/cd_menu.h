#pragma once
// The CD menu: the screen every path of the door comes back to, its three
// entry points and its key loop.
#include "core/flow.h"

namespace kestamor {

class Door;

// Full redraw of both screens (page 1), then promptRestart.
Entry menuEntry(Door& door);
// Entry field cleared, page 1 (on both screens), then markerRedraw.
Entry promptRestart(Door& door);
// The CD number marker, then the key loop until the door goes elsewhere.
Entry markerRedraw(Door& door);
// The CD number prompt again on the caller's screen (nothing in a local call).
void remotePromptRedraw(Door& door);

}  // namespace kestamor
