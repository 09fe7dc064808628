#include "core/enter_directory.h"

#include "core/door.h"
#include "core/error_log.h"
#include "platform/fs/dos_codes.h"

namespace kestamor {

bool enterDirectory(Door& door, const std::string& dir) {
  int code = door.fs.changeDirectory(dir);
  if (code == dos::kOk) return true;
  if (dir.empty()) return false;
  logError(door, "Directory " + dir + " cannot be entered: " + dosCodeText(code));
  return false;
}

}  // namespace kestamor
