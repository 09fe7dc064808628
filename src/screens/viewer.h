#pragma once
#include <string>

namespace kestamor {

class Door;

// The file and archive viewer for the file at path.
void viewArchive(Door& door, const std::string& path);

}  // namespace kestamor
