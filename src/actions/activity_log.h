#pragma once
// ACTIVITY.LOG and REQUEST.LOG in the home directory, for the operator: what
// each caller tagged, downloaded, viewed and requested. Each writer appends
// its whole entry in one write under a lock on the whole file, so entries of
// several nodes never interleave. The first tag, view or download entry of a
// call opens with a separator line (call.activityLogFresh); the first request
// carries a heading (call.requestLogFresh). A log that cannot be written goes
// to the error trap, and the flags then stay as they were.
#include <string>
#include <string_view>

namespace kestamor {

class Door;
struct TagList;

// The names as the writers spell them.
inline constexpr std::string_view kActivityLogTagName = "ACTIVITY.LOG";
inline constexpr std::string_view kActivityLogName = "Activity.Log";
inline constexpr std::string_view kRequestLogName = "Request.Log";

// A tag entry (activity logging on): entry is the new tag exactly as stored.
void logTagged(Door& door, const std::string& entry);
// A download entry (activity logging on): the files a download charged,
// one a line, written once the download is settled.
void logDownloaded(Door& door, const TagList& tags);
// A view entry (activity logging exactly 1): the path handed to the viewer.
void logViewed(Door& door, const std::string& path);
// A request entry: REQUEST.LOG always, then ACTIVITY.LOG when activity
// logging is on. path is the file's full path on its CD.
void logRequestEntry(Door& door, const std::string& path);

}  // namespace kestamor
