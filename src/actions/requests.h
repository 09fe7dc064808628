#pragma once
#include <string>
#include <string_view>

namespace kestamor {

class Door;

inline constexpr std::string_view kDuplicateRequestNotice = "File already requested!";
inline constexpr std::string_view kRequestListFullNotice = "Sorry! You can request at most 200 files in one call.";

// Refuses door.currentFileName when a file of that name was requested before
// in this call (or the request list is full): the notice on row 23 for three
// seconds, then call.actionResult refused. Otherwise changes nothing.
void checkRequested(Door& door);
// Adds door.currentFileName to the request list.
void addRequest(Door& door);
// Writes the request entries for door.currentFileName at path (its full path
// on its CD), confirms it on row 23 and sets call.actionResult to added.
void logRequested(Door& door, const std::string& path);

}  // namespace kestamor
