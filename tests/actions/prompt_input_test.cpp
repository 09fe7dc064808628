/*
 * Scripts keystrokes from the caller's line and the sysop's keyboard, runs promptInput on them,
 * and compares the returned text, the bytes sent to the caller and row 23 of the local screen. The
 * table covers return values alone, while the separate tests cover echo, erase, one-key answers
 * and cursor keys. Keys have to be queued before promptInput is called, because it consumes the
 * script while it runs. The sent bytes pile up in the fixture until takeSent collects them, so a
 * test that wants one redraw alone empties them partway through the script.
 */
#include "actions/prompt_input.h"

#include <gtest/gtest.h>

#include "action_fixture.h"
#include "platform/console/key_decoder.h"
#include "support/case_name.h"

namespace kestamor {
namespace {

using test::ActionFixture;
using test::kBlanks78;

// The mode picks the question: "Show" asks "Enter file to view: ", "@" takes a single key without
// echo, and the other modes used here are displayed as their own prompt text.
struct KeysCase {
  const char* what;
  std::string mode;
  int maximum;
  std::string remoteKeys;
  std::string result;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// KeysCase. A failing case then prints its description instead of a dump of its members.
void PrintTo(const KeysCase& c, std::ostream* os) { *os << c.what; }

class PromptInputKeysTest : public testing::TestWithParam<KeysCase> {};

TEST_P(PromptInputKeysTest, ReturnsTheTextInCapitals) {
  const KeysCase& c = GetParam();
  ActionFixture f;
  f.script.whenExhausted = test::WhenExhausted::fail;
  // A lone ESC at the end is a key once its short wait has passed.
  f.script.remote(c.remoteKeys).wait(KeyDecoder::kLineEscapeDelayMs);
  EXPECT_EQ(promptInput(*f.door, c.mode, c.maximum), c.result) << c.what;
}

// Erase depends on the length: "AB" plus backspace leaves nothing, so a following Z gives "Z" and
// not "AZ", while "ABC" plus backspace leaves "AB". Literals such as "\x9A" "ab" are split because
// a hex escape takes in every hex digit after it, and a, b and e are hex digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, PromptInputKeysTest,
    testing::Values(KeysCase{"lower case comes back in capitals", "Show", 12, "game.zip\r", "GAME.ZIP"},
                    KeysCase{"Enter on an empty text does nothing", "Enter Search Word: ", 12, "\r\rab\r", "AB"},
                    KeysCase{"erase after two characters empties the text", "Show", 12, "AB\bZ\r", "Z"},
                    KeysCase{"erase after three takes back one", "Show", 12, "ABC\b\r", "AB"},
                    KeysCase{"erase after one empties it", "Show", 12, "A\bB\r", "B"},
                    KeysCase{"the caller's DEL erases like backspace", "Show", 12, "ABC\x7f\r", "AB"},
                    KeysCase{"a thirteenth character is ignored", "Show", 12, "ABCDEFGHIJKLM\r", "ABCDEFGHIJKL"},
                    KeysCase{"a leading blank cannot be typed", "Show", 12, " AB\r", "AB"},
                    KeysCase{"a later blank stays", "Enter Search Word: ", 12, "A B\r", "A B"},
                    KeysCase{"a first character past the capitals starts again", "Show", 12, "{`~x\r", "X"},
                    // Code page 437 letters as a UTF-8 caller's layer and the
                    // sysop's keyboard deliver them: one byte each.
                    KeysCase{"a code page letter may come first", "Enter Search Word: ", 12, "\x9A" "ab\r",
                             "\x9A" "AB"},
                    KeysCase{"a lower-case code page letter first stays as typed", "Show", 12, "\x81" "ber\r",
                             "\x81" "BER"},
                    KeysCase{"the code page's blank 255 first starts again", "Enter Search Word: ", 12, "\xFF" "ab\r",
                             "AB"},
                    KeysCase{"DEL first takes nothing back and adds nothing", "Show", 12, "\x7f" "ab\r", "AB"},
                    KeysCase{"escape after typing returns the escape", "Show", 12, "AB\x1b", "\x1b"},
                    KeysCase{"one key in capitals", "@", 1, "t", "T"},
                    KeysCase{"Enter is a one-key answer", "@", 1, "\r", "\r"},
                    KeysCase{"a blank is a one-key answer", "@", 1, " ", " "},
                    KeysCase{"erase is no one-key answer", "@", 1, "\bn", "N"},
                    KeysCase{"escape as a one-key answer", "@", 1, "\x1b", "\x1b"}),
    test::NameByWhat());

// Keys from both sides join one text in script order, and the sysop's "m" is echoed to the caller
// too. Capitals are applied to the result only: the screen keeps "gamE" while "GAME" is returned.
TEST(PromptInputTest, EchoesAsTypedWithOneBlankMoreOnTheLine) {
  ActionFixture f;
  f.script.remote("ga");
  f.script.local("m");
  f.script.remote("E\r");
  EXPECT_EQ(promptInput(*f.door, "Show", 12), "GAME");
  // Each typed key redraws the whole row with the text so far, and Enter sends nothing. The caller
  // gets two blanks after the colon, the local row one.
  std::string echo = "\x1b[23;1f" + kBlanks78 + "\x1b[23;12f\x1b[1;37mEnter file to view:  ";
  EXPECT_EQ(f.takeSent(), echo + "g" + echo + "ga" + echo + "gam" + echo + "gamE");
  EXPECT_EQ(f.row(23), std::string(11, ' ') + "Enter file to view: gamE" + std::string(45, ' '));
  EXPECT_EQ(f.door->call.idleMinutes, 0);
}

TEST(PromptInputTest, TheSysopsKeyboardTypesACodePageLetterFirst) {
  ActionFixture f;
  f.script.localKeys("\x9A" "ab\r");
  EXPECT_EQ(promptInput(*f.door, "Enter Search Word: ", 12), "\x9A" "AB");
  // Column 12 is index 11, and 22 characters are the prompt's 19 plus the three typed.
  EXPECT_EQ(f.row(23).substr(11, 22), "Enter Search Word: \x9A" "ab");
}

TEST(PromptInputTest, TheSearchPromptEchoesItsOwnText) {
  ActionFixture f;
  f.script.remote("z\r");
  EXPECT_EQ(promptInput(*f.door, "Enter Search Word: ", 12), "Z");
  EXPECT_EQ(f.takeSent(), "\x1b[23;1f" + kBlanks78 + "\x1b[23;12f\x1b[1;37mEnter Search Word:  z");
}

TEST(PromptInputTest, EraseRedrawsOverFortyEightBlanks) {
  ActionFixture f;
  f.script.remote("abc");
  // Drops the echoes of "abc" at this point in the script, so that the bytes compared below are
  // the erase's redraw alone.
  f.script.call([&] { f.takeSent(); });
  f.script.local("\b");
  f.script.remote("\r");
  EXPECT_EQ(promptInput(*f.door, "Show", 12), "AB");
  // The redraw has one blank after the colon, unlike the typing echo. With that echo's extra blank
  // a full answer ends at column 11 + 21 + 12 = 44, so 48 blanks still wipe it.
  EXPECT_EQ(f.takeSent(), "\x1b[23;1f" + std::string(48, ' ') + "\x1b[23;12f\x1b[1;37mEnter file to view: ab");
  EXPECT_EQ(f.row(23).substr(0, 33), std::string(11, ' ') + "Enter file to view: ab");
}

// The erase redraws the question asked: the viewer's download question stays
// itself, the search's one-key answers keep the search prompt.
TEST(PromptInputTest, EraseRedrawsTheQuestionThatWasAsked) {
  struct Case {
    std::string mode;
    std::string prompt;
  } cases[] = {{"Enter file to download:", "Enter file to download:"},
               {"Enter Search Word: ", "Enter Search Word: "},
               {"Show", "Enter file to view: "}};
  for (const Case& c : cases) {
    ActionFixture f;
    f.script.remote("abc");
    f.script.call([&] { f.takeSent(); });
    f.script.remote("\b\r");
    EXPECT_EQ(promptInput(*f.door, c.mode, 12), "AB") << c.mode;
    // The download question ends without a blank, so its redraw reads "Enter file to download:ab".
    EXPECT_EQ(f.takeSent(), "\x1b[23;1f" + std::string(48, ' ') + "\x1b[23;12f\x1b[1;37m" + c.prompt + "ab") << c.mode;
  }
}

TEST(PromptInputTest, OneKeyAnswersHaveNoEchoAndALocalCallReadsOnlyTheKeyboard) {
  ActionFixture f(false);
  // This byte waits on the line during a local call. It must still be there afterwards, and the
  // answer must be the keyboard's "D" and not "X".
  f.line->incoming.push_back('x');
  f.script.local("d");
  EXPECT_EQ(promptInput(*f.door, "@", 1), "D");
  EXPECT_EQ(f.takeSent(), "");
  EXPECT_EQ(f.line->incoming.size(), 1u);
}

TEST(PromptInputTest, CursorKeysAreNotTyped) {
  ActionFixture f;
  // The explicit length 2 keeps the leading NUL, at which a plain literal would end. If the second
  // bytes were taken as letters, the result would be "HAPB".
  f.script.local(std::string("\0H", 2)).remote("a").local(std::string("\0P", 2)).remote("b\r");
  EXPECT_EQ(promptInput(*f.door, "Show", 12), "AB");
}

}  // namespace
}  // namespace kestamor
