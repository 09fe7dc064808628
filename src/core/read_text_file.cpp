#include "core/read_text_file.h"

#include <cstring>
#include <string>

#include "core/door.h"
#include "platform/text_file.h"

namespace kestamor {

bool readTextFile(Door& door, std::string_view path, const std::function<void(const NextLine&)>& use) {
  TextReader reader;
  int err = 0;
  if (reader.open(door.fs, path, door.config.shareMode, &err) != 0) {
    door.trap(runTimeErrorFor(err), "File " + std::string(path) + " cannot be read: " + std::strerror(err));
    return false;
  }
  use([&reader](std::string& line) { return reader.readLine(line); });
  int failed = reader.error();
  reader.close();
  if (failed != 0) {
    door.trap(runTimeErrorFor(failed), "File " + std::string(path) + " cannot be read to its end: " + std::strerror(failed));
    return false;
  }
  return true;
}

}  // namespace kestamor
