#pragma once
// Reading one of the door's text files (configuration, drop files) under the
// shared-file convention, with its failures taken to the error trap.
#include <functional>
#include <string_view>

#include "core/config_files.h"

namespace kestamor {

class Door;

// Opens path (read access, whole-file lock when file sharing is present),
// hands its lines to use, closes it. A file that cannot be opened, or a read
// that fails part-way, goes to the error trap with a text naming the file.
// True only when the whole file was read.
bool readTextFile(Door& door, std::string_view path, const std::function<void(const NextLine&)>& use);
// The same for a file that is wanted whole, bytes and line ends as they are
// (the drop files, which are written back around what the door changes): at
// most limit bytes go to *bytes. True only when the whole file was read and
// it held no more than limit bytes.
bool readWholeFile(Door& door, std::string_view path, std::string* bytes, std::size_t limit);

}  // namespace kestamor
