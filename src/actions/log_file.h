#pragma once
// The door's logs in the home directory. The writers spell a log's name in
// different ways ("ACTIVITY.LOG", "Activity.Log"); on a file system that
// tells the cases apart each log must still be one file. A file of the name
// in any case is used when there is one; otherwise it is created with the
// spelling of the writer that needed it first.
#include <string>
#include <string_view>

namespace kestamor {

class DosFs;

namespace actions {

// The Linux path of log `name` in homeDir, creating an empty file when no
// spelling of it exists. Empty on failure, with *err set to the errno.
std::string logPath(const DosFs& fs, std::string_view homeDir, std::string_view name, int* err);

}  // namespace actions
}  // namespace kestamor
