#pragma once
#include <string>

namespace kestamor {

class Door;
struct TagList;

// ACTIVITY.LOG (when activity logging is on) and REQUEST.LOG entries.
void logTagged(Door& door, const std::string& entry);
void logDownloaded(Door& door, const TagList& tags);
void logViewed(Door& door, const std::string& path);
void logRequestEntry(Door& door, const std::string& path);

}  // namespace kestamor
