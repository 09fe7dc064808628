#pragma once
namespace kestamor {

class Door;

// The File Statistics window and everything after it: protocol, copy, send,
// settle. Saves and restores the local screen itself.
void runDownload(Door& door);

}  // namespace kestamor
