// The CD menu driven like a caller: paging, ignored keys, leaving, and a very
// long call that must not grow the stack.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/cd_menu.h"
#include "platform/console/key_decoder.h"
#include "scenario/menu_call.h"
#include "support/notation.h"

namespace kestamor {
namespace {

using test::blanks;
using test::MenuCall;
using test::notation;

// The start of the page text as the caller gets it, at row 11, column 12; the page number that
// follows is left out so that it fits every page.
const std::string kPageSent = "\x1b[11;12f\x1b[1;34mPage";

// How a paging key is typed.
enum class PageKeys { callerLetters, localCursor, callerCursor, callerAppCursor };

// A local cursor key is a NUL and a second character, so the string is built with an explicit
// length; a plain literal would end at the NUL. Letters go out as they stand, which keeps the
// lower case of "bba", while for cursor keys the case of k makes no difference.
std::string pageKey(PageKeys how, char k) {
  const bool down = k == 'B' || k == 'b';
  switch (how) {
    case PageKeys::localCursor: return std::string("\0", 1) + (down ? 'P' : 'H');
    case PageKeys::callerCursor: return down ? "\x1b[B" : "\x1b[A";
    case PageKeys::callerAppCursor: return down ? "\x1bOB" : "\x1bOA";
    case PageKeys::callerLetters: break;
  }
  return std::string(1, k);
}

// One catalogue size and a run of keys. pages and drawn are indexed by the position of the key in
// keys, so all three need the same length.
struct PagingCase {
  const char* name;
  int cds;
  PageKeys how;
  std::string keys;            // 'B' down, 'A' up, typed as `how` says
  std::vector<int> pages;      // the counter after each key
  std::vector<bool> drawn;     // whether that key drew a page
};

class PagingTest : public ::testing::TestWithParam<PagingCase> {};

// The script is filled first and played by run, so the values are gathered in callbacks between
// the keys and compared afterwards.
TEST_P(PagingTest, PagesStopAtOneEmptyPageAfterTheLast) {
  const PagingCase& c = GetParam();
  MenuCall f(c.cds);
  std::vector<int> pages;
  std::vector<bool> drawn;
  std::vector<std::string> slot13;
  f.script.call([&] { f.mark(); });
  for (char k : c.keys) {
    if (c.how == PageKeys::localCursor)
      f.script.local(pageKey(c.how, k));
    else
      f.script.remote(pageKey(c.how, k));
    f.script.call([&] {
      pages.push_back(f.door->menu.page);
      std::string sent = f.sentSinceMark();
      drawn.push_back(f.door->term.screen.rowText(11, 11, 8) != " Page 1 " || sent.find(kPageSent) != std::string::npos);
      // Read after each key, because a later page overwrites the same row.
      slot13.push_back(f.door->term.screen.rowText(13, 12, 32));
    });
  }
  f.script.remote("Q");
  ASSERT_TRUE(f.run());
  EXPECT_EQ(pages, c.pages);
  // A key that drew nothing sent nothing either.
  std::vector<bool> want = c.drawn;
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (!want[i]) continue;
    int page = c.pages[i];
    // Six CDs fill a page, so the first slot of page p holds CD 6 * (p - 1) + 1. With 12 CDs page
    // 2 starts at 7; page 3 would start at 13, which is past the end, and the slot must be blank.
    std::string title = 6 * (page - 1) + 1 <= c.cds ? "CD number " + std::to_string(6 * (page - 1) + 1) : "";
    title.resize(32, ' ');
    EXPECT_EQ(slot13[i], title) << "key " << i;
  }
}

// The last page is cds / 6 + 1 in whole numbers: 5 CDs stop at page 1, 6 at page 2 and 12 at page
// 3. Each catalogue is also pushed once beyond an end, where the counter must stay put.
INSTANTIATE_TEST_SUITE_P(
    Catalogues, PagingTest,
    ::testing::Values(
        PagingCase{"FiveCdsHaveNoSecondPage", 5, PageKeys::callerLetters, "BA", {1, 1}, {false, false}},
        PagingCase{"SixCdsHaveOneEmptyPage", 6, PageKeys::callerLetters, "BBAA", {2, 2, 1, 1},
                   {true, false, true, false}},
        PagingCase{"TwelveCdsGoToThree", 12, PageKeys::callerLetters, "BBBAAA", {2, 3, 3, 2, 1, 1},
                   {true, true, false, true, true, false}},
        PagingCase{"LowerCaseLettersPageToo", 12, PageKeys::callerLetters, "bba", {2, 3, 2}, {true, true, true}},
        PagingCase{"CursorKeysLocally", 12, PageKeys::localCursor, "BBBA", {2, 3, 3, 2}, {true, true, false, true}},
        PagingCase{"CallersCursorKeys", 12, PageKeys::callerCursor, "BBBAAA", {2, 3, 3, 2, 1, 1},
                   {true, true, false, true, true, false}},
        PagingCase{"CallersCursorKeysInApplicationMode", 6, PageKeys::callerAppCursor, "BBA", {2, 2, 1},
                   {true, false, true}}),
    [](const auto& param) { return std::string(param.param.name); });

// The local page text and the slots follow the counter after each draw.
TEST(CdMenuScenarioTest, APageIsDrawnOnBothScreens) {
  // Twelve CDs fill two pages, so the second B lands on the empty page 3. Its slots must be
  // overwritten with 32 blanks, or the titles of page 2 would stay on the screens.
  MenuCall f(12);
  f.script.call([&] { f.mark(); }).remote("B").remote("B").call([&] {
    std::string sent = f.sentSinceMark();
    EXPECT_NE(sent.find("\x1b[11;12f\x1b[1;34mPage 3 "), std::string::npos);
    EXPECT_NE(sent.find("\x1b[13;12f\x1b[0;37m" + blanks(32)), std::string::npos);
    EXPECT_EQ(f.door->term.screen.rowText(11, 11, 8), " Page 3 ");
    EXPECT_EQ(f.door->term.screen.rowText(13, 12, 32), blanks(32));
  }).remote("q");
  EXPECT_TRUE(f.run());
}

TEST(CdMenuScenarioTest, DigitsOutsideOneToSixAndEmptyEnterAreIgnored) {
  for (bool fromLocal : {false, true}) {
    MenuCall f(12);
    std::string sent;
    f.script.call([&] {
      f.mark();
      // Set above zero so that the 0 expected later proves the ignored keys were really taken in
      // and did not just get lost.
      f.door->call.idleMinutes = 4;
    });
    for (const char* k : {"0", "7", "8", "9", "\r"}) {
      if (fromLocal)
        f.script.local(k);
      else
        f.script.remote(k);
    }
    f.script.call([&] {
      sent = f.sentSinceMark();
      EXPECT_EQ(f.door->term.entryField, "");
      EXPECT_EQ(f.door->call.idleMinutes, 0);  // every key counts as activity
    });
    f.script.remote("Q");
    ASSERT_TRUE(f.run());
    EXPECT_EQ(sent, "") << (fromLocal ? "local" : "remote");
  }
}

TEST(CdMenuScenarioTest, SecondDigitIsIgnoredAndEchoIsBrightWhite) {
  MenuCall f(12);
  // One digit comes from the caller and one from the local keyboard: both type into the same
  // field, which holds a single digit.
  f.script.call([&] { f.mark(); }).remote("3").local("4").call([&] {
    EXPECT_EQ(f.door->term.entryField, "3");
    EXPECT_EQ(f.sentSinceMark(), "\x1b[21;23f\x1b[1;37m3");
    EXPECT_EQ(f.door->term.screen.at(21, 23).ch, '3');
    // The mask keeps the foreground half of the attribute, where 15 is bright white, and leaves
    // the background out of the comparison.
    EXPECT_EQ(f.door->term.screen.at(21, 23).attr & 15, 15);
  }).remote("Q");
  EXPECT_TRUE(f.run());
}

// remoteCall chooses between a call with a caller on the line and a local one; fromLocal says
// which keyboard types the key.
struct LeaveCase {
  const char* name;
  bool remoteCall;
  bool fromLocal;
  std::string key;
};

class LeaveTest : public ::testing::TestWithParam<LeaveCase> {};

TEST_P(LeaveTest, EndsAtOnceWithoutAQuestion) {
  const LeaveCase& c = GetParam();
  MenuCall f(6, c.remoteCall);
  f.script.call([&] { f.mark(); });
  if (c.fromLocal)
    f.script.local(c.key);
  else
    f.script.remote(c.key);
  // The callback below stands after the leaving key in the script. It is reached only if the door
  // asks for more input, so before stays -1 when the key ends the call at once.
  std::int64_t before = -1;
  f.script.call([&] { before = f.clock.monotonicMs(); });
  ASSERT_TRUE(f.run());
  EXPECT_EQ(before, -1) << "the door waited after the key";
  EXPECT_EQ(f.door->term.screen.rowText(11), blanks(80));  // local screen cleared
  if (c.remoteCall) {
    EXPECT_EQ(f.sentSinceMark(), test::endClear());
    EXPECT_TRUE(f.line->closed);
    EXPECT_EQ(f.line->drains, 1);
    EXPECT_EQ(f.doorSysLine(19), "0");
  } else {
    // A local call has no caller to send to, and the drop file must come out of it unchanged.
    EXPECT_EQ(f.line->sent, "");
    EXPECT_EQ(f.dir.read("DOOR.SYS"), MenuCall::originalDoorSys());
  }
}

// The caller's ESC is followed here by x, which cannot continue a cursor key, so the door need not
// wait for more. A lone ESC from the caller does wait and has its own test; the local ESC leaves
// at once.
INSTANTIATE_TEST_SUITE_P(Keys, LeaveTest,
                         ::testing::Values(LeaveCase{"RemoteQ", true, false, "Q"},
                                           LeaveCase{"RemoteLowerQ", true, false, "q"},
                                           LeaveCase{"RemoteEscBeforeAnotherKey", true, false, "\x1bx"},
                                           LeaveCase{"LocalQ", true, true, "Q"},
                                           LeaveCase{"LocalLowerQ", true, true, "q"},
                                           LeaveCase{"LocalEsc", true, true, "\x1b"},
                                           LeaveCase{"LocalCallQ", false, true, "q"},
                                           LeaveCase{"LocalCallEsc", false, true, "\x1b"}),
                         [](const auto& param) { return std::string(param.param.name); });

// A caller's ESC may be the start of a cursor key: alone, it leaves once the
// short wait for the rest has passed, and not before.
TEST(CdMenuScenarioTest, ACallersLoneEscLeavesAfterTheShortWait) {
  MenuCall f(6);
  std::int64_t typedAt = -1;
  f.script.call([&] {
    f.mark();
    typedAt = f.clock.monotonicMs();
  }).remote("\x1b");
  ASSERT_TRUE(f.run());
  // An exact match catches both leaving too early and waiting longer than the delay.
  EXPECT_EQ(f.clock.monotonicMs() - typedAt, KeyDecoder::kLineEscapeDelayMs);
  EXPECT_EQ(f.sentSinceMark(), test::endClear());
  EXPECT_TRUE(f.line->closed);
}

// The caller's other cursor and function keys are no ESC: nothing happens.
TEST(CdMenuScenarioTest, OtherCursorKeysOfTheCallerAreIgnored) {
  MenuCall f(12);
  // If one of the sequences were taken for ESC, the call would end before the callback and its
  // expectations would be skipped unnoticed. This flag shows that they ran.
  bool stillThere = false;
  f.script.call([&] {
    f.mark();
    f.door->call.idleMinutes = 3;
  });
  // Each sequence must be swallowed whole. If the 5 of ESC[5~ or the 1 of ESC[1;5D got through as
  // a digit, it would be echoed and show up in what was sent.
  for (const char* k : {"\x1b[C", "\x1b[D", "\x1bOC", "\x1b[5~", "\x1b[1;5D", "\x1b[H", "\x1bOP"}) f.script.remote(k);
  f.script.call([&] {
    stillThere = true;
    EXPECT_EQ(f.sentSinceMark(), "");
    EXPECT_EQ(f.door->menu.page, 1);
    EXPECT_EQ(f.door->call.idleMinutes, 0);
  }).remote("Q");
  ASSERT_TRUE(f.run());
  EXPECT_TRUE(stillThere);
}

// --- the page counter and the pages shown stay in step ---

struct StepCase {
  const char* name;
  std::vector<std::pair<bool, std::string>> keys;  // (local?, key)
  int page;                                        // the counter afterwards
};

class PagesInStepTest : public ::testing::TestWithParam<StepCase> {};

TEST_P(PagesInStepTest, BothScreensShowTheCounterPage) {
  const StepCase& c = GetParam();
  // Eighteen CDs give three full pages, so every page the cases end on has a title in slot 1.
  MenuCall f(18);
  // The caller's screen as a terminal would hold it: the last page text and
  // the last title drawn into slot 1.
  std::string remotePage, remoteSlot1;
  f.line->onTransmit = [&](std::string_view s) {
    std::string t(s);
    auto take = [&](const std::string& prefix, std::string& into) {
      // rfind from position 0 matches only a transmit that begins with the prefix, so text further
      // inside a longer one is not mistaken for a page or title draw.
      if (t.rfind(prefix, 0) == 0) into = t.substr(prefix.size());
    };
    take("\x1b[11;12f\x1b[1;34m", remotePage);
    take("\x1b[13;12f\x1b[0;37m", remoteSlot1);
    // A second form of the slot starts at column 6 instead of 12. The title lies between the
    // colour code, whose 7 characters are skipped, and the ESC[2C that follows it.
    if (t.rfind("\x1b[13;6f", 0) == 0) {
      std::size_t from = t.find("\x1b[0;37m") + 7;
      remoteSlot1 = t.substr(from, t.find("\x1b[2C") - from);
    }
  };
  for (const auto& [local, key] : c.keys) {
    if (local)
      f.script.local(key);
    else
      f.script.remote(key);
  }
  f.script.call([&] {
    EXPECT_EQ(f.door->menu.page, c.page);
    std::string title = "CD number " + std::to_string(6 * (c.page - 1) + 1);
    EXPECT_EQ(remoteSlot1, title);
    // The caller's title is compared as it was sent, without padding. The local row is always read
    // 32 columns wide, so page 3 needs "CD number 13" filled up with blanks.
    title.resize(32, ' ');
    EXPECT_EQ(f.door->term.screen.rowText(13, 12, 32), title);
    EXPECT_EQ(f.door->term.screen.rowText(11, 11, 8), " Page " + std::to_string(c.page) + " ");
    EXPECT_EQ(remotePage.substr(0, 6), "Page " + std::to_string(c.page));
  });
  f.script.remote("Q");
  EXPECT_TRUE(f.run());
}

// A redraw asked for by the caller keeps the page, while backspace from either side, or a local
// redraw, goes back to page 1. In the last case B gives 2, S leaves it at 2 and the next B gives
// 3, so the counter survived the redraw.
INSTANTIATE_TEST_SUITE_P(
    Redraws, PagesInStepTest,
    ::testing::Values(StepCase{"RemoteBackspaceGoesToPageOne", {{false, "B"}, {false, "B"}, {false, "\b"}}, 1},
                      StepCase{"RemoteDelIsBackspace", {{false, "B"}, {false, "B"}, {false, "\x7f"}}, 1},
                      StepCase{"LocalBackspaceGoesToPageOne", {{false, "B"}, {true, "\b"}}, 1},
                      StepCase{"LocalRedrawTakesTheCallerToPageOne", {{false, "B"}, {true, "S"}}, 1},
                      StepCase{"CallerRedrawKeepsThePage", {{false, "B"}, {false, "B"}, {false, "s"}}, 3},
                      StepCase{"PagingAfterARedrawGoesOn", {{false, "B"}, {false, "S"}, {false, "B"}}, 3}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(CdMenuScenarioTest, CallerRedrawShowsADigitStillInTheField) {
  MenuCall f(12);
  f.script.remote("2").call([&] { f.mark(); }).remote("S").call([&] {
    std::string sent = f.sentSinceMark();
    // The field's position and colour come twice: once at the end of the prompt, then again with
    // the digit that was still in the field.
    EXPECT_TRUE(sent.ends_with("\xC4\x1b[21;23f\x1b[1;37m\x1b[21;23f\x1b[1;37m2")) << sent;
    EXPECT_EQ(f.door->term.entryField, "2");
  }).remote("Q");
  EXPECT_TRUE(f.run());
}

TEST(CdMenuScenarioTest, LocalRedrawLeavesTheCallerScreenAloneOnPageOne) {
  MenuCall f(12);
  f.script.call([&] { f.mark(); }).local("s").call([&] {
    // The caller already shows page 1, so a local redraw has nothing to bring into step and must
    // send nothing.
    EXPECT_EQ(f.sentSinceMark(), "");
    EXPECT_EQ(f.door->term.screen.rowText(10, 25, 26), "Please Select a CD to view");
  }).remote("Q");
  EXPECT_TRUE(f.run());
}

TEST(CdMenuScenarioTest, RemotePromptRedrawIsExact) {
  MenuCall f(6);
  f.recordTransmits();
  // Called directly, without playing a script. The transmits are compared one by one, so the split
  // into four sends is checked along with the bytes.
  remotePromptRedraw(*f.door);
  std::vector<std::string> want = {
      notation("ESC[21;1f") + blanks(78), notation("ESC[23;1f") + blanks(78),
      notation("ESC[21;6fESC[0;37mEnter CD number: ▒ Then press ENTER"), notation("ESC[21;23fESC[1;37m")};
  EXPECT_EQ(f.transmits, want);
}

// --- a call of any length ---

std::vector<std::uintptr_t>& stackDepths() {
  // Shared by the hook and the test, since the hook is a plain function and cannot capture
  // anything.
  static std::vector<std::uintptr_t> depths;
  return depths;
}

// Takes the place of markerRedraw in the door's table: it notes the address of a local variable as
// the stack depth and then does the real work.
Entry recordingMarkerRedraw(Door& door) {
  volatile char here = 0;
  stackDepths().push_back(reinterpret_cast<std::uintptr_t>(&here));
  return markerRedraw(door);
}

TEST(CdMenuScenarioTest, ALongCallNeverGrowsTheStack) {
  MenuCall f(30);
  f.door->entries[static_cast<std::size_t>(Entry::markerRedraw)] = recordingMarkerRedraw;
  // The list is static, so depths from an earlier run in the same process must be dropped first.
  stackDepths().clear();
  // Each round: page down and up, open a CD (which has no description
  // directory, so the menu comes back in full), restart the prompt, redraw.
  for (int i = 0; i < 3000; ++i) f.script.remote("B").remote("A").remote("1\r").remote("\b").local("S").remote("s");
  f.script.call([&] { f.line->sent.clear(); }).remote("Q");
  ASSERT_TRUE(f.run());
  // At least two redraws a round over 3000 rounds. Without this check the comparison below could
  // pass on a handful of samples.
  ASSERT_GE(stackDepths().size(), 6000u);
  auto [lo, hi] = std::minmax_element(stackDepths().begin(), stackDepths().end());
  // Equal extremes mean that every redraw ran at the same depth. A single frame left behind per
  // round would move the address and part the two.
  EXPECT_EQ(*lo, *hi);
}

}  // namespace
}  // namespace kestamor
