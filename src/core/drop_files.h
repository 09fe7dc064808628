#pragma once
// The board's drop files: DOOR.SYS, USERINFO.DAT and PCBOARD.DAT.
namespace kestamor {

class Door;

// Reads USERINFO.DAT and DOOR.SYS and derives the caller's values; a missing
// DOOR.SYS ends the door.
void readDropFiles(Door& door);
// Reads the port, interrupt line and hang-up command from PCBOARD.DAT.
void readPcboardDat(Door& door);
// Writes DOOR.SYS and USERINFO.DAT back with the minutes used.
void writeDropFiles(Door& door);

}  // namespace kestamor
