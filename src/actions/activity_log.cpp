#include "actions/activity_log.h"

#include "core/door.h"

namespace kestamor {

// Placeholder until this is built.
void logTagged(Door&, const std::string&) {}
void logDownloaded(Door&, const TagList&) {}
void logViewed(Door&, const std::string&) {}
void logRequestEntry(Door&, const std::string&) {}

}  // namespace kestamor
