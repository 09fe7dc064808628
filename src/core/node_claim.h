#pragma once
// One door per node (see platform/os/node_lock.h): a door for a node on
// which an older door still runs ends that one and goes on.
#include <string>

namespace kestamor {

class Door;

// How long an older door of the node may take to end once told to hang up.
// Its hang-up takes well under a second; this is only the bound for a door
// that is stuck, which then keeps the node and this door ends.
constexpr int kNodeTakeOverWaitMs = 10000;

// Takes the node of the command line for this door, for the rest of its
// run. Returns what ERROR.LOG is to be told once the caller is known (an
// older door was ended; the lock file could not be used), or empty. A node
// an older door still holds ends the call as a missing file does (its text
// also in *failure). The sysop's LOCAL session and a door with no node take
// nothing.
std::string claimNode(Door& door, std::string* failure);

}  // namespace kestamor
