#pragma once
namespace kestamor {

class Door;

// Searches the file names, or names and descriptions, of the current CD.
void searchFiles(Door& door);

}  // namespace kestamor
