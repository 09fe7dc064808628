#pragma once
// Making the drive of a path the door's current drive.
#include <cstdint>
#include <string_view>

namespace kestamor {

class Door;

// Whose drive selectDriveOf makes current (the numbers are the door's own).
enum class DriveOf : std::int16_t {
  path = 1,           // the drive named by the first character of the path
  homeDirectory = 2,  // the drive of the home directory (the path is not looked at)
};

// Makes the drive `of` names the current drive; any other value does
// nothing. Nothing happens when the character is already the current
// drive's letter. Returns the drive change's result code (0; 15 for a
// character that is no drive letter, 21 for a drive without a disc, the
// current drive staying as it was).
int selectDriveOf(Door& door, std::string_view path, DriveOf of);

}  // namespace kestamor
