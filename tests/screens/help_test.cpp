/*
 * Checks the help screen: showHelp clears the caller's screen, sends Help.txt line by line, waits
 * for a key from either side and puts the local screen back. The fixture points the home directory
 * at a temporary one and records each transmission as its own entry, so tests compare how the
 * output is divided into sends, not just its bytes. Help.txt and the keys must be in place before
 * showHelp runs.
 */
#include "screens/help.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/door_fixture.h"

namespace kestamor {
namespace {

using test::DoorFixture;

struct HelpCall : DoorFixture {
  explicit HelpCall(bool remote = true) : DoorFixture(remote) {
    door->config.homeDir = dir.str();
    // The view is copied into a string for later comparison. The callback holds this, so the
    // fixture must stay where it was built.
    line->onTransmit = [this](std::string_view s) { sends.emplace_back(s); };
  }
  std::vector<std::string> sends;
};

const std::vector<std::string> kClear = {"\x1b" "J", "\x1b" "F", "\x1b[2J", "\x1b[1B", "\x1b[1;1f\x1b[0;32m"};

TEST(HelpTest, EachLineGoesToTheRowOfItsNumberOnBothScreens) {
  HelpCall f;
  std::string file;
  for (int i = 1; i <= 10; ++i) file += "Help line " + std::to_string(i) + (i == 3 ? "   " : "") + "\r\n";
  f.dir.write("Help.txt", file);
  f.door->term.localAt(15, 1);
  f.door->term.localWrite("menu text underneath");
  f.script.call([&] {
    EXPECT_EQ(f.row(1).substr(0, 11), "Help line 1");
    EXPECT_EQ(f.row(3).substr(0, 14), "Help line 3   ");
    EXPECT_EQ(f.row(15), std::string(80, ' '));  // rows 11..23 blank
    EXPECT_EQ(f.door->term.screen.at(1, 1).attr & 15, 2);
  }).remote("x");
  showHelp(*f.door);

  std::vector<std::string> want = kClear;
  for (int i = 1; i <= 10; ++i) want.push_back("\x1b[" + std::to_string(i) + ";1fHelp line " + std::to_string(i));
  EXPECT_EQ(f.sends, want);
  EXPECT_EQ(f.row(15).substr(0, 20), "menu text underneath");  // restored
  EXPECT_EQ(f.door->call.idleMinutes, 0);
}

TEST(HelpTest, ALocalKeyEndsItToo) {
  HelpCall f;
  f.dir.write("Help.txt", "One\r\n");
  f.script.local("z");
  showHelp(*f.door);
  EXPECT_EQ(f.sends.back(), "\x1b[1;1fOne");
}

TEST(HelpTest, NulCutsTheLineAndKeepsTheNumbersBlank) {
  HelpCall f;
  // The 18 bytes include the NUL: 7 for the first line, 11 for the second. What follows the NUL is
  // dropped, and the row number goes out as " 2", whereas an ordinary line sends "2".
  f.dir.write("Help.txt", std::string("First\r\nSec\0ond  \r\n", 18));
  f.script.remote(" ");
  showHelp(*f.door);
  EXPECT_EQ(f.sends.back(), "\x1b[ 2;1fSec");
}

TEST(HelpTest, EmptyFileShowsABlankScreen) {
  HelpCall f;
  f.dir.write("Help.txt", "");
  f.script.remote("\r");
  showHelp(*f.door);
  EXPECT_EQ(f.sends, kClear);
}

TEST(HelpTest, LinesPastRowTwentyThreeAreNotShown) {
  HelpCall f;
  std::string file;
  for (int i = 1; i <= 30; ++i) file += "L" + std::to_string(i) + "\r\n";
  f.dir.write("Help.txt", file);
  f.door->term.localAt(24, 1);
  f.door->term.localWrite("status bar");
  f.script.call([&] { EXPECT_EQ(f.row(24).substr(0, 10), "status bar"); }).remote("x");
  showHelp(*f.door);
  // Of the 30 lines, 23 are sent, one transmission each after the five of the clearing; row 24
  // keeps the status bar.
  EXPECT_EQ(f.sends.size(), kClear.size() + 23);
  EXPECT_EQ(f.sends.back(), "\x1b[23;1fL23");
}

TEST(HelpTest, MissingFileReturnsAtOnceWithNothingSent) {
  HelpCall f;
  showHelp(*f.door);  // no key is needed: the script is empty
  EXPECT_TRUE(f.sends.empty());
  EXPECT_EQ(f.row(1), std::string(80, ' '));
  EXPECT_NE(f.dir.read("ERROR.LOG").find("File " + f.dir.str() + "\\Help.txt is missing\r\n"), std::string::npos);
}

TEST(HelpTest, LocalCallSendsNothing) {
  HelpCall f(false);
  f.dir.write("Help.txt", "Only here\r\n");
  f.script.local("x");
  showHelp(*f.door);
  EXPECT_EQ(f.line->sent, "");
}

}  // namespace
}  // namespace kestamor
