#pragma once
// File names requested from off-line CDs during this call. One list for the
// whole call: entering another CD keeps it, so a name requested on one
// off-line CD is refused on the next.
#include <string>
#include <vector>

namespace kestamor {

struct RequestList {
  // The most requests one call holds; a further one is refused with a notice.
  static constexpr int kRoom = 200;

  // Entry i - 1 is the i-th requested name field, as the caller set it.
  std::vector<std::string> entries;

  int count() const { return static_cast<int>(entries.size()); }
  bool full() const { return count() >= kRoom; }
};

}  // namespace kestamor
