#pragma once
// The CD menu's screens: the whole screen on the local side, the whole screen
// on the caller's side, and the six CD slots of a page on either side.
#include <array>
#include <cstdint>
#include <string>

namespace kestamor {

class Door;

// The product name in block letters, five rows of "█" (strokes), "▒" (their
// shadow) and blanks, at most 65 columns.
const std::array<std::string, 5>& cdMenuBanner();

// CD table entry `index` (from 1) as a slot shows it: an entry that is empty
// once cleaned becomes 32 blanks, in the table too. Entries past the end of
// the table are shown as 32 blanks.
const std::string& normaliseCdSlot(Door& door, int index);

// Clears the local screen and draws the whole menu with CDs 1 to 6 and the
// page number given.
void drawCdMenuLocal(Door& door, std::int16_t page);
// Sends the whole menu to the caller: CDs 1 to 6, "Page 1".
void sendCdMenuRemote(Door& door);
// Redraws the six slots after `offset` and the page number on both screens
// (the caller's only when the call is not local).
void showCdPage(Door& door, std::int16_t offset, std::int16_t page);
// The two halves of showCdPage.
void showCdPageLocal(Door& door, std::int16_t offset, std::int16_t page);
void sendCdPageRemote(Door& door, std::int16_t offset, std::int16_t page);

}  // namespace kestamor
