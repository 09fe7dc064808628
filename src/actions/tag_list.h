#pragma once
// The caller's tagged files: full paths on the disc, their count and bytes.
#include <cstdint>
#include <string>
#include <vector>

namespace kestamor {

struct TagList {
  static constexpr int kRoom = 200;
  std::vector<std::string> entries;
  std::int32_t byteTotal = 0;
  int count() const { return static_cast<int>(entries.size()); }
};

}  // namespace kestamor
