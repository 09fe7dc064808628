#pragma once
// The sysop's monitor socket of a door run detached: HOME/RUN/NODEn.sock.
#include <memory>
#include <string>

#include "platform/console/console.h"

namespace kestamor {

class Door;

// Where node n's monitor socket lives (a Linux path; "" when the home
// directory cannot be resolved).
std::string monitorSocketPath(const Door& door, int node);

// For a call that is not local and has no console of its own, the console
// becomes the node's monitor socket. A socket that cannot be made is said in
// ERROR.LOG and the call goes on without it; a node on which another door is
// running refuses this one: false, with the reason in *failure.
bool attachNodeMonitor(Door& door, std::unique_ptr<Console>& console, std::string* failure);

}  // namespace kestamor
