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
