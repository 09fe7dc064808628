#pragma once
namespace kestamor {

class Door;

// Fills door.entries with the screen of every entry point.
void installEntries(Door& door);

}  // namespace kestamor
