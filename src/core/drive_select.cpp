#include "core/drive_select.h"

#include "core/door.h"

namespace kestamor {

int selectDriveOf(Door& door, std::string_view path, std::int16_t mode) {
  std::string_view from;
  if (mode == 1)
    from = path;
  else if (mode == 2)
    from = door.config.homeDir;
  else
    return dos::kOk;
  if (from.empty()) return dos::kOk;
  // An exact comparison: "c" differs from "C", and selecting it changes nothing.
  if (from[0] == door.fs.currentDriveLetter()) return dos::kOk;
  return door.fs.selectDrive(from[0]);
}

}  // namespace kestamor
