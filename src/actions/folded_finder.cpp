/*
 * Precomputes what it needs from one word, then answers for line after line whether the word is in
 * it. The constructor fills the folding table first, since the word and the skip table are built
 * through it. foundIn slides a window of the word's length along the text and lets the skip table
 * move it, and matchesAt compares the whole window only where the table cannot rule it out.
 * Nothing changes after construction.
 */
#include "actions/folded_finder.h"

#include <algorithm>
#include <cstring>

namespace kestamor::actions {
namespace {

// The most one table byte holds. A shift cut to 255 costs extra steps but passes over no match.
constexpr std::size_t kMaxShift = 255;

std::uint8_t clampShift(std::size_t s) { return static_cast<std::uint8_t>(std::min(s, kMaxShift)); }

}  // namespace

FoldedFinder::FoldedFinder(std::string_view word) {
  for (int b = 0; b < 256; ++b) fold_[b] = static_cast<std::uint8_t>(b >= 'a' && b <= 'z' ? b - 32 : b);
  word_.reserve(word.size());
  for (char c : word) word_.push_back(static_cast<char>(fold_[static_cast<unsigned char>(c)]));
  const std::size_t m = word_.size();
  // skip_ stays null here, so foundIn must answer for words of 0 and 1 byte before it reads the
  // table.
  if (m < 2) return;

  // The raw bytes that fold to each byte (a capital letter has two).
  std::array<std::array<unsigned char, 2>, 256> rawOf{};
  std::array<int, 256> rawCount{};
  for (int b = 0; b < 256; ++b) rawOf[fold_[b]][static_cast<std::size_t>(rawCount[fold_[b]]++)] = static_cast<unsigned char>(b);

  skip_ = std::make_unique<std::uint8_t[]>(65536);
  // A pair not in the word moves the window m - 1, not m, as its second byte may still be the
  // word's first.
  std::memset(skip_.get(), clampShift(m - 1), 65536);
  auto w = [&](std::size_t j) { return static_cast<unsigned char>(word_[j]); };
  // Left to right, so the rightmost place of a pair in the word wins.
  for (std::size_t j = 0; j + 1 < m; ++j) {
    // GAME: GA gives 2, AM gives 1, ME gives 0.
    std::uint8_t shift = clampShift(m - 2 - j);
    for (int a = 0; a < rawCount[w(j)]; ++a)
      for (int b = 0; b < rawCount[w(j + 1)]; ++b)
        skip_[static_cast<std::size_t>(rawOf[w(j)][static_cast<std::size_t>(a)]) << 8 |
              rawOf[w(j + 1)][static_cast<std::size_t>(b)]] = shift;
  }
  // After a window whose last pair ends the word: to the pair's place before.
  shiftAfterMatch_ = m - 1;
  // ABAB: the pair AB also stands at j = 0, so the shift is 4 - 2 - 0 = 2.
  for (std::size_t j = 0; j + 2 < m; ++j)
    if (w(j) == w(m - 2) && w(j + 1) == w(m - 1)) shiftAfterMatch_ = m - 2 - j;
}

bool FoldedFinder::matchesAt(const unsigned char* p) const {
  const auto* w = reinterpret_cast<const unsigned char*>(word_.data());
  for (std::size_t j = 0; j < word_.size(); ++j)
    if (fold_[p[j]] != w[j]) return false;
  return true;
}

bool FoldedFinder::foundIn(std::string_view text) const {
  const std::size_t m = word_.size();
  if (m == 0) return true;
  if (text.size() < m) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  // The last start where the whole word fits; the size test above keeps the subtraction from
  // wrapping.
  const unsigned char* stop = p + (text.size() - m);
  if (m == 1) {
    const unsigned char c = static_cast<unsigned char>(word_[0]);
    for (; p <= stop; ++p)
      if (fold_[*p] == c) return true;
    return false;
  }
  const std::size_t last = m - 1;
  while (p <= stop) {
    std::uint8_t shift = skip_[static_cast<std::size_t>(p[last - 1]) << 8 | p[last]];
    if (shift != 0) {
      p += shift;
      continue;
    }
    // A shift of 0 proves only the last two bytes.
    if (matchesAt(p)) return true;
    p += shiftAfterMatch_;
  }
  return false;
}

}  // namespace kestamor::actions
