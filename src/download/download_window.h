#pragma once
#include <cstdint>

namespace kestamor {

class Door;
struct TagList;

// The File Statistics window and everything after it: protocol, copy, send,
// settle. Saves and restores the local screen itself.
void runDownload(Door& door);
// The same for a tag list of the caller's own (the viewer's one member
// archive) with the given description-directory mode.
void runDownload(Door& door, TagList& tags, std::int16_t descMode);

}  // namespace kestamor
