#pragma once
// File names requested from off-line CDs during this call.
#include <string>
#include <vector>

namespace kestamor {

struct RequestList {
  std::vector<std::string> entries;
  int count() const { return static_cast<int>(entries.size()); }
};

}  // namespace kestamor
