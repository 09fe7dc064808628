#pragma once
namespace kestamor {

class Door;

// The two bottom rows of the local screen: who is on line and what is left.
// Local only; leaves the colour at palette 1 on palette 0.
void drawStatusBar(Door& door);

}  // namespace kestamor
