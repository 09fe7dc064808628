#pragma once
#include <cstdint>
#include <string>

namespace kestamor {

class Door;
struct TagList;
struct DownloadServices;

// The File Statistics window and everything after it: protocol, log, copy,
// send, settle. Saves and restores the local screen itself. Callers test
// door.call.autoLogoff afterwards.
void runDownload(Door& door);
// The viewer's download: its own one-entry tag list and description mode 0
// (sent straight, the archive already lies in the work directory).
void runDownload(Door& door, TagList& tags, std::int16_t descMode);
// The same with the sender and the child-program runner given.
void runDownload(Door& door, TagList& tags, std::int16_t descMode, const DownloadServices& services);

// Row r (11..21) of the File Statistics window: 50 characters from border to
// border.
std::string statisticsRow(const Door& door, const TagList& tags, int row);

}  // namespace kestamor
