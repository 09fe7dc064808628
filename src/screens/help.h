#pragma once
namespace kestamor {

class Door;

// Shows Help.txt from the home directory.
void showHelp(Door& door);

}  // namespace kestamor
