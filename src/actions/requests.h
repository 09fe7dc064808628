#pragma once
#include <string>

namespace kestamor {

class Door;

// Refuses door.currentFileName when it was requested before in this call.
void checkRequested(Door& door);
// Adds door.currentFileName to the request list.
void addRequest(Door& door);
// Writes the request entries for door.currentFileName at path, confirms it
// on row 23 and sets call.actionResult to 3.
void logRequested(Door& door, const std::string& path);

}  // namespace kestamor
