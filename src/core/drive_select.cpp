#include "core/drive_select.h"

#include "core/door.h"

namespace kestamor {

int selectDriveOf(Door& door, std::string_view path, DriveOf of) {
  std::string_view from;
  if (of == DriveOf::path)
    from = path;
  else if (of == DriveOf::homeDirectory)
    from = door.config.homeDir;
  else
    return dos::kOk;
  if (from.empty()) return dos::kOk;
  // An exact comparison: "c" differs from "C", and selecting it changes nothing.
  if (from[0] == door.fs.currentDriveLetter()) return dos::kOk;
  return door.fs.selectDrive(from[0]);
}

}  // namespace kestamor
