#pragma once
// Finds a word in capitals within lines compared in capitals (a-z folded to
// A-Z, every other byte as it is), without copying or allocating per line.
// Horspool's method on pairs of bytes: the skip table is indexed by the last
// two raw bytes of the window, so a word of 12 letters moves on by about 11
// bytes at a time through a line that does not hold it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kestamor::actions {

class FoldedFinder {
 public:
  explicit FoldedFinder(std::string_view word);
  bool foundIn(std::string_view text) const;

 private:
  bool matchesAt(const unsigned char* p) const;

  std::string word_;                      // folded
  std::array<std::uint8_t, 256> fold_{};  // byte -> byte in capitals
  // Pair of raw bytes (first << 8 | second) -> how far the window moves;
  // 0 where the pair ends the word. Words of one byte go without it.
  std::unique_ptr<std::uint8_t[]> skip_;
  std::size_t shiftAfterMatch_ = 1;
};

}  // namespace kestamor::actions
