#pragma once
namespace kestamor {

class Door;

// The two bottom rows of the local screen: who is on line and what is left.
// Local only; leaves the colour at palette 1 on palette 0.
void drawStatusBar(Door& door);

// The bar drawn again between two steps of whatever screen is running (a
// minute tick, a download settled): that screen's cursor and colour are
// there again afterwards.
void redrawStatusBar(Door& door);

}  // namespace kestamor
