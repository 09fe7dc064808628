// A caller on a UTF-8 terminal: the real door started with --utf8 (or the
// environment variable) on a pty draws its screens in Unicode, takes keys
// typed in UTF-8, and still sends a YModem batch byte for byte to rb.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "scenario/e2e_caller.h"
#include "scenario/pty_call_test.h"
#include "support/door_fixture.h"
#include "support/env_setting.h"
#include "support/sample_start.h"

namespace kestamor {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = KESTAMOR_SOURCE_DIR;

class Utf8Caller : public test::PtyCallTest {
 protected:
  void startWith(const std::vector<std::string>& args) {
    prepareStart();
    // The first tagged file holds every byte value: a transcoded transfer
    // would change it.
    std::string all;
    for (int round = 0; round < 9; ++round)
      for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    test::TempDir scratch;
    scratch.write("README.TXT", all);
    fs::copy_file(scratch.path() / "README.TXT", start / "CDS" / "DISC1" / "001A" / "README.TXT",
                  fs::copy_options::overwrite_existing);
    caller.startDoor(KESTAMOR_BINARY, args, start, dir.path() / "door-output.txt");
  }
};

TEST_F(Utf8Caller, ScreensInUnicodeAndAYModemBatchByteForByte) {
  startWith({"1", "--utf8"});
  // The CD menu's shade and arrows as Unicode characters.
  expect("\u2191");
  expect("\u2193");
  expect("Enter CD number: \u2592 Then press ENTER");
  expect("\x1b[21;23f\x1b[1;37m");
  // A key typed as UTF-8 that means nothing here is dropped, and the CD
  // number still works.
  caller.send("\u00E9");
  type("1", "\x1b[21;23f\x1b[1;37m1");
  caller.send("\r");
  expect("[F]ind");
  expect("\x1b[23;27f");
  type("1", "\x1b[23;27f\x1b[1;37m1");
  caller.send("\r");
  expect("[Enter=Continue]");
  expect("\x1b[23;2f");
  for (const char* letter : {"A", "B"}) {
    type("T", "Enter File Letter: ");
    type(letter, std::string("Enter File Letter: ") + letter);
    caller.send("\r");
    expect(" has been tagged!");
    expect("[Enter=Continue]");
  }
  type("D", "[M]ain ");
  // The download window's frame is drawn in box-drawing characters.
  EXPECT_TRUE(caller.waitFor("\u2500", 1)) << caller.transcriptTail();
  type("D", "[Z]modem batch");
  type("Y", "Auto Log Off (y/n)");
  type("N", "Ready to Transmit!  ");
  expect("\x1b[0;35m\x1b[20;18f\x1b[1;37m");
  if (HasFatalFailure()) return;
  int rb = caller.runReceiver({"rb", "-y", "-u", "-vv"}, received, dir.path() / "receiver.txt");
  ASSERT_EQ(rb, 0) << test::readWholeFile(dir.path() / "receiver.txt") << caller.transcriptTail();
  for (const char* name : {"README.TXT", "NOTES.TXT"})
    EXPECT_EQ(test::readWholeFile(received / name),
              test::readWholeFile(start / "CDS" / "DISC1" / "001A" / name))
        << name;
  expect("[F]ind", 60000);
  expect("\x1b[23;27f");
  caller.send("M");
  // The menu is whole once its field is drawn and the cursor put back in
  // it: a key sent before that may meet the prompt's own start.
  expect("\x1b[21;23f\u2592\x1b[21;23f\x1b[1;37m");
  caller.send("Q");
  EXPECT_EQ(caller.waitForDoorExit(), 0) << caller.transcriptTail();
  EXPECT_EQ(test::readWholeFile(start / "HOME" / "ERROR.LOG"), "");
}

TEST_F(Utf8Caller, TheEnvironmentVariableDoesTheSame) {
  {
    test::EnvSetting utf8("KESTAMOR_UTF8", "1");
    startWith({"1"});
  }
  expect("Enter CD number: \u2592 Then press ENTER");
  caller.send("Q");
  EXPECT_EQ(caller.waitForDoorExit(), 0) << caller.transcriptTail();
}

TEST_F(Utf8Caller, WithoutTheOptionTheLineCarriesCp437) {
  startWith({"1"});
  expect("Enter CD number: \xB1 Then press ENTER");
  caller.send("Q");
  EXPECT_EQ(caller.waitForDoorExit(), 0) << caller.transcriptTail();
}

}  // namespace
}  // namespace kestamor
