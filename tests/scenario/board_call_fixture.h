#pragma once
// The fixture of a whole call through BoardCaller: its folder, the door's
// start directory and the receiver's folder in it, the caller, and the
// steps every such call takes on the sample's first CD (its first
// directory, tags by letter, the download window's protocol, and the way
// back out through the CD menu). Each step waits for what the door draws
// next and does nothing once the test has failed fatally.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "scenario/board_caller.h"
#include "support/door_fixture.h"

namespace kestamor::test {

class BoardCallTest : public ::testing::Test {
 protected:
  // The CD menu's field, the cursor on it: the door waits for a CD number.
  static constexpr std::string_view kCdField = "\x1b[21;23f\x1b[1;37m";

  void expect(std::string_view marker, int timeoutMs = 20000) {
    if (HasFatalFailure()) return;
    ASSERT_TRUE(caller.waitFor(marker, timeoutMs)) << caller.report(marker, dir.path(), start);
  }
  void type(std::string_view key, std::string_view echo) {
    if (HasFatalFailure()) return;
    caller.send(key);
    expect(echo);
  }

  // From the CD menu: CD 1, then its directory 1; the door shows its file page.
  void openFirstDirectory() {
    expect(kCdField);
    type("1", std::string(kCdField) + "1");
    caller.enter();
    expect("[F]ind");
    expect("\x1b[23;27f");
    type("1", "\x1b[23;27f\x1b[1;37m1");
    caller.enter();
    expect("[Enter=Continue]");
  }
  // On the file page: the file of this letter tagged.
  void tag(const std::string& letter) {
    type("T", "Enter File Letter: ");
    type(letter, "Enter File Letter: " + letter);
    caller.enter();
    expect(" has been tagged!");
    expect("[Enter=Continue]");
  }
  // On the file page: the download window, the protocol of key, no log off
  // after it; the door is about to send.
  void chooseProtocol(std::string_view key) {
    type("D", "[M]ain ");
    type("D", "[Z]modem batch");
    type(key, "Auto Log Off (y/n)");
    type("N", "Ready to Transmit!  ");
  }
  // After the transfer: back at the directory list, M to the CD menu and Q;
  // the door ends well.
  void leaveThroughTheCdMenu() {
    expect("[F]ind", 60000);
    expect("\x1b[23;27f");
    caller.send("M");
    expect(kCdField);
    if (HasFatalFailure()) return;
    caller.send("Q");
    EXPECT_EQ(caller.waitForDoorExit(), 0) << caller.transcriptTail();
  }

  TempDir dir;
  std::filesystem::path start = dir.path() / "start";
  std::filesystem::path received = dir.path() / "received";
  BoardCaller caller;
};

}  // namespace kestamor::test
