#include "actions/folded_finder.h"

#include <gtest/gtest.h>

namespace kestamor::actions {
namespace {

TEST(FoldedFinderTest, FindsTheWordInCapitalsAnywhere) {
  struct Case {
    std::string word, text;
    bool found;
  };
  for (const Case& c : {
           Case{"GAME", "game.zip", true},
           Case{"GAME", "A Game of chess", true},
           Case{"GAME", "gam", false},
           Case{"GAME", "GAMGAME", true},
           Case{"ZIP", "ZI P", false},
           Case{"Z", "abcz", true},
           Case{"Z", "", false},
           Case{"ABCDEFGHIJKL", "xxABCDEFGHIJKxxabcdefghijkl", true},
           Case{"ABCDEFGHIJKL", "ABCDEFGHIJK", false},
           Case{"A.B", "a.b", true},
           Case{"[X]", "{x}", false},  // only a-z fold: "[" is not "{"
           Case{"\x81", "\x81", true},   // CP437 bytes as they are
           Case{"\x9A", "\x81", false},  // no folding beyond ASCII
           Case{"\x1b", "no escape here", false},
       }) {
    EXPECT_EQ(FoldedFinder(c.word).foundIn(c.text), c.found) << c.word << " in " << c.text;
  }
}

}  // namespace
}  // namespace kestamor::actions

namespace kestamor::actions {
namespace {

std::string folded(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

// Against the plain way (both in capitals, then find) over many words and
// texts from a small alphabet, so repeated letters and pairs abound.
TEST(FoldedFinderTest, AgreesWithAPlainSearchInCapitals) {
  const std::string alphabet = "abAB .|\x81";
  unsigned seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
  auto text = [&](std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += alphabet[next() % alphabet.size()];
    return s;
  };
  int found = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string word = folded(text(1 + next() % 6));
    std::string hay = text(next() % 40);
    bool expected = folded(hay).find(word) != std::string::npos;
    ASSERT_EQ(FoldedFinder(word).foundIn(hay), expected) << "\"" << word << "\" in \"" << hay << "\"";
    found += expected;
  }
  EXPECT_GT(found, 500);  // both outcomes were exercised
  EXPECT_LT(found, 3500);
}

}  // namespace
}  // namespace kestamor::actions
