#include "actions/folded_finder.h"

namespace kestamor::actions {

FoldedFinder::FoldedFinder(std::string_view word) {
  word_.reserve(word.size());
  for (char c : word) word_.push_back(static_cast<char>(fold(static_cast<unsigned char>(c))));
  std::size_t m = word_.size();
  skip_.fill(m == 0 ? 1 : m);
  for (std::size_t j = 0; j + 1 < m; ++j) skip_[static_cast<unsigned char>(word_[j])] = m - 1 - j;
}

bool FoldedFinder::foundIn(std::string_view text) const {
  const std::size_t m = word_.size();
  if (m == 0) return true;
  if (text.size() < m) return false;
  const auto* t = reinterpret_cast<const unsigned char*>(text.data());
  const auto* w = reinterpret_cast<const unsigned char*>(word_.data());
  const std::size_t last = m - 1;
  const std::size_t end = text.size() - m;
  std::size_t i = 0;
  while (i <= end) {
    std::uint8_t c = fold(t[i + last]);
    if (c == w[last]) {
      std::size_t j = 0;
      while (j < last && fold(t[i + j]) == w[j]) ++j;
      if (j == last) return true;
    }
    i += skip_[c];
  }
  return false;
}

}  // namespace kestamor::actions
