#pragma once
// What start-up asks about the machine: file sharing and the display.

namespace kestamor {

// Whether the door can lock shared files (fcntl locks on Linux: always true).
bool shareLoaded();
// Whether the local display shows colour: yes, unless the environment says
// the display is monochrome: KESTAMOR_MONO set to anything but "" or "0",
// NO_COLOR set and not empty, or TERM naming a monochrome terminal (dumb,
// vt52, vt100, vt102, vt220, vt320, or any name ending in "-m" or "-mono").
bool colourDisplay();
// The same decision from the three variables' values (null when unset).
bool colourDisplayFor(const char* term, const char* kestamorMono, const char* noColor);

}  // namespace kestamor
