#pragma once
// Finds a word in capitals within lines compared in capitals (a-z folded to
// A-Z, every other byte as it is), without copying or allocating per line.
// Horspool's skip table on the folded bytes: a word of 12 letters looks at
// about one byte in ten of a line that does not hold it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestamor::actions {

class FoldedFinder {
 public:
  explicit FoldedFinder(std::string_view word);
  bool foundIn(std::string_view text) const;

 private:
  static std::uint8_t fold(unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - 32) : c; }
  std::string word_;
  std::array<std::size_t, 256> skip_{};
};

}  // namespace kestamor::actions
