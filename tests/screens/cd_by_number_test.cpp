// Any CD in a few keys: N at the CD menu, the CD's number, ENTER.
#include "screens/cd_by_number.h"

#include <gtest/gtest.h>

#include "core/cd_menu.h"
#include "library_fixture.h"
#include "support/case_name.h"

namespace kestamor {
namespace {

using test::cdLine;
using test::Library;

// A library of 2,000 CDs of which only a few have a catalogue: CD 1999 is
// above the caller's level, CD 2000 off line.
struct BigLibrary : Library {
  // The highest number added, 2000, is the last CD. A number in between without a line, such as
  // 124, is in range and still opens nothing.
  BigLibrary() {
    addCd(7, cdLine("Seven", '0', "0"));
    addCd(1234, cdLine("Twelve thirty-four", '0', "0"));
    addCd(1999, cdLine("Secret", '0', "50"));
    addCd(2000, cdLine("Last", '1', "0"));
  }
};

// The entry is what goToCd returns, which tells the failures apart: promptRestart for a number
// outside the library, menuEntry for a CD without a catalogue, markerRedraw for a refusal or a
// caller who gave up. An empty notice is not checked.
struct NumberCase {
  const char* what;
  std::string keys;  // after N
  Entry entry;
  int cd;              // browse.cdNumber afterwards (0: none chosen)
  std::string notice;  // a notice the caller saw
};

class CdByNumberTest : public testing::TestWithParam<NumberCase> {};

// The two steps share one script: markerRedraw takes the n and returns goToCd, and goToCd reads
// the keys that follow. The first result is asserted because a menu that had taken more or fewer
// keys would leave the second step reading from the wrong place.
TEST_P(CdByNumberTest, ChoosesTheCdAsFromItsPage) {
  const NumberCase& c = GetParam();
  BigLibrary lib;
  lib.script.remote("n").remote(c.keys);
  ASSERT_EQ(markerRedraw(*lib.door), Entry::goToCd);
  EXPECT_EQ(goToCd(*lib.door), c.entry);
  EXPECT_EQ(lib.door->browse.cdNumber, c.cd);
  const std::string sent = lib.takeSent();
  EXPECT_NE(sent.find("\x1b[23;6f\x1b[1;37mGo to CD number: "), std::string::npos) << sent;
  if (!c.notice.empty()) {
    EXPECT_NE(sent.find(c.notice), std::string::npos) << sent;
  }
}

// The field holds four digits. In 12345 the 5 is dropped and 1234 opens; in 1235, backspace, 4 the
// field goes from 1235 to 123 to 1234.
INSTANTIATE_TEST_SUITE_P(
    Cases, CdByNumberTest,
    testing::Values(
        NumberCase{"four digits reach CD 1234", "1234\r", Entry::loadDirectoryList, 1234, ""},
        NumberCase{"one digit is CD 7 whatever the page", "7\r", Entry::loadDirectoryList, 7, ""},
        NumberCase{"a fifth digit is not taken", "12345\r", Entry::loadDirectoryList, 1234, ""},
        NumberCase{"backspace takes a digit back", "1235\b4\r", Entry::loadDirectoryList, 1234, ""},
        NumberCase{"a CD without a catalogue is passed over as on its page", "124\r", Entry::menuEntry, 0, ""},
        NumberCase{"the security level holds", "1999\r", Entry::markerRedraw, 0,
                   "Sorry! That CD has a Security level limit!"},
        NumberCase{"an off-line CD is announced", "2000\r", Entry::loadDirectoryList, 2000,
                   "This CD is OFF line!  Requests are accepted!"},
        NumberCase{"a number past the last CD is no CD", "2001\r", Entry::promptRestart, 0, ""},
        NumberCase{"CD 0 is no CD", "0\r", Entry::promptRestart, 0, ""},
        NumberCase{"ESC goes back to the menu", "12\x1b", Entry::markerRedraw, 0, ""},
        NumberCase{"ENTER without a number goes back", "\r", Entry::markerRedraw, 0, ""}),
    test::NameByWhat{});

// F and N work from either keyboard, in either case.
TEST(CdMenuKeysTest, FindAndGoToFromBothKeyboards) {
  // Each key runs on a library of its own, so no key left in a script or state set by one case
  // reaches the next.
  struct Key {
    bool local;
    std::string key;
    Entry entry;
  };
  for (const Key& k : {Key{false, "f", Entry::findInLibrary}, Key{false, "F", Entry::findInLibrary},
                       Key{true, "f", Entry::findInLibrary}, Key{false, "N", Entry::goToCd},
                       Key{true, "n", Entry::goToCd}, Key{true, "N", Entry::goToCd}}) {
    BigLibrary lib;
    if (k.local)
      lib.script.local(k.key);
    else
      lib.script.remote(k.key);
    EXPECT_EQ(markerRedraw(*lib.door), k.entry) << (k.local ? "local " : "caller ") << k.key;
  }
}

}  // namespace
}  // namespace kestamor
