#pragma once
// Making the drive of a path the door's current drive.
#include <cstdint>
#include <string_view>

namespace kestamor {

class Door;

// Mode 1: the drive named by the first character of path; mode 2: that of
// the home directory; other modes do nothing. Nothing happens when the
// character is already the current drive's letter. Returns the drive
// change's result code (0; 15 for a character that is no drive letter, 21
// for a drive without a disc, the current drive staying as it was).
int selectDriveOf(Door& door, std::string_view path, std::int16_t mode);

}  // namespace kestamor
