/*
 * Reads a file through a TextReader opened in the configured share mode, either line by line into
 * a callback or whole up to a byte limit. Both ways take the reader's error before closing it, and
 * a failure goes to the door's trap before false is returned.
 */
#include "core/read_text_file.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "core/door.h"
#include "platform/fs/text_file.h"

namespace kestamor {
namespace {

std::string why(int err) { return err == EAGAIN ? "it is locked by another program" : std::strerror(err); }

}  // namespace

bool readTextFile(Door& door, std::string_view path, const std::function<void(const NextLine&)>& use) {
  TextReader reader;
  int err = 0;
  if (reader.open(door.fs, path, door.config.shareMode, &err) != 0) {
    door.trap(runTimeErrorFor(err), "File " + std::string(path) + " cannot be read: " + why(err));
    return false;
  }
  // The callable refers to the local reader, so use must not keep it after returning.
  use([&reader](std::string& line) { return reader.readLine(line); });
  int failed = reader.error();
  reader.close();
  if (failed != 0) {
    door.trap(runTimeErrorFor(failed), "File " + std::string(path) + " cannot be read to its end: " + std::strerror(failed));
    return false;
  }
  return true;
}

bool readWholeFile(Door& door, std::string_view path, std::string* bytes, std::size_t limit) {
  TextReader reader;
  int err = 0;
  if (reader.open(door.fs, path, door.config.shareMode, &err) != 0) {
    door.trap(runTimeErrorFor(err), "File " + std::string(path) + " cannot be read: " + why(err));
    return false;
  }
  *bytes = reader.readBytes(limit);
  // Tries one byte past the limit: with a limit of 100, a 100-byte file gives true and a 101-byte
  // file false, without a trap.
  bool more = !reader.readBytes(1).empty();
  int failed = reader.error();
  reader.close();
  if (failed != 0) {
    door.trap(runTimeErrorFor(failed), "File " + std::string(path) + " cannot be read to its end: " + std::strerror(failed));
    return false;
  }
  return !more;
}

}  // namespace kestamor
