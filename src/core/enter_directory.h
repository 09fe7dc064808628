#pragma once
// Making a directory the current one on its drive (the work directory, the
// home directory), a failure told to ERROR.LOG with the directory and why:
// the door goes on where it was, and the sysop learns why what follows fails.
#include <string>

namespace kestamor {

class Door;

// True when dir is now its drive's current directory. An empty dir (none
// set) is not entered and not logged.
bool enterDirectory(Door& door, const std::string& dir);

}  // namespace kestamor
