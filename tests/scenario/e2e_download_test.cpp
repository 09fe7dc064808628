// One whole call on a real pty against the sample start directory: the
// caller opens a CD and a directory, tags three files, downloads them and
// quits; lrzsz receives on the caller's side.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "scenario/e2e_caller.h"
#include "support/door_fixture.h"
#include "support/sample_start.h"

namespace kestamor {
namespace {

namespace fs = std::filesystem;
using test::PtyCaller;

const fs::path kSource = KESTAMOR_SOURCE_DIR;
const char* const kTagged[] = {"README.TXT", "NOTES.TXT", "LICENSE.TXT"};

bool onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    if (fs::exists(fs::path(dirs.substr(start, end - start)) / program)) return true;
    start = end + 1;
  }
  return false;
}

class EndToEndDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* p : {"rb", "rz", "sz"})
      ASSERT_TRUE(onPath(p)) << p << " (lrzsz) is not installed; scripts/setup.sh installs it";
    start = dir.path() / "start";
    received = dir.path() / "received";
    test::copySampleStart(start);
    fs::create_directories(received);
    // The board's line: com1 leads to this caller's pty.
    fs::remove(start / "dosdevices" / "com1");
    fs::create_symlink(caller.linePath(), start / "dosdevices" / "com1");
    fs::copy_file(kSource / "examples" / "ZUP.BAT", start / "HOME" / "ZUP.BAT",
                  fs::copy_options::overwrite_existing);
    caller.startDoor(KESTAMOR_BINARY, {"1"}, start, dir.path() / "door-output.txt");
  }

  // Waits for a marker; a miss fails the test with what the caller saw.
  void expect(std::string_view marker, int timeoutMs = 20000) {
    if (HasFatalFailure()) return;  // one miss is enough
    ASSERT_TRUE(caller.waitFor(marker, timeoutMs))
        << "waiting for \"" << test::printable(marker) << "\"\n--- caller saw ---\n"
        << caller.transcriptTail() << "\n--- door output ---\n"
        << test::readWholeFile(dir.path() / "door-output.txt") << "\n--- receiver ---\n"
        << test::readWholeFile(dir.path() / "receiver.txt");
  }

  void type(std::string_view key, std::string_view echo) {
    if (HasFatalFailure()) return;
    caller.send(key);
    expect(echo);
  }

  // CD 1, directory 1, files A, B and C tagged, then [D]ownload twice and
  // the protocol key.
  void tagThreeAndChoose(const std::string& protocol) {
    expect("Enter CD number: ");
    expect("\x1b[21;23f\x1b[1;37m");
    type("1", "\x1b[21;23f\x1b[1;37m1");
    caller.send("\r");
    expect("[F]ind");
    expect("\x1b[23;27f");
    type("1", "\x1b[23;27f\x1b[1;37m1");
    caller.send("\r");
    expect("[Enter=Continue]");
    expect("\x1b[23;2f");
    for (const char* letter : {"A", "B", "C"}) {
      type("T", "Enter File Letter: ");
      type(letter, std::string("Enter File Letter: ") + letter);
      caller.send("\r");
      expect(" has been tagged!");
      expect("[Enter=Continue]");  // the action line after the notice
    }
    type("D", "[M]ain ");
    type("D", "[Z]modem batch");
    type(protocol, "Auto Log Off (y/n)");
    type("N", "Ready to Transmit!  ");
  }

  // After the transfer: the directory list comes back; M, then Q.
  void quit() {
    if (HasFatalFailure()) return;
    expect("[F]ind", 60000);
    expect("\x1b[23;27f");
    caller.send("M");
    expect("\x1b[21;23f\x1b[1;37m");
    if (HasFatalFailure()) return;
    caller.send("Q");
    int status = caller.waitForDoorExit();
    EXPECT_EQ(status, 0) << caller.transcriptTail();
  }

  void checkAfterTheCall() {
    for (const char* name : kTagged) {
      EXPECT_EQ(test::readWholeFile(received / name),
                test::readWholeFile(kSource / "examples" / "start" / "CDS" / "DISC1" / "001A" / name))
          << name << " differs from the disc";
    }
    // The work copies are gone again.
    for (const char* name : kTagged) EXPECT_FALSE(fs::exists(start / "HOME" / "WORK1" / name)) << name;

    std::string activity = test::readWholeFile(start / "HOME" / "ACTIVITY.LOG");
    EXPECT_NE(activity.find("SAMPLE CALLER tagged the file(s):  On "), std::string::npos) << activity;
    EXPECT_NE(activity.find("SAMPLE CALLER downloaded files:\r\nTime = "), std::string::npos) << activity;
    EXPECT_NE(activity.find("D:\\001A\\README.TXT  \r\nD:\\001A\\NOTES.TXT   \r\nD:\\001A\\LICENSE.TXT \r\n"),
              std::string::npos)
        << activity;

    // The board's drop file: the minutes used (45 read at the start; the
    // call takes well under two minutes), three files more (47 from 2, 29
    // from 40), 802 bytes counted as one kilobyte (49 from 900).
    const fs::path doorSys = start / "NODE1" / "DOOR.SYS";
    std::string used = test::fileLine(doorSys, 19);
    EXPECT_TRUE(used == "0" || used == "1") << used;
    EXPECT_EQ(test::fileLine(doorSys, 47), "5");
    EXPECT_EQ(test::fileLine(doorSys, 29), "43");
    EXPECT_EQ(test::fileLine(doorSys, 49), "901");
    EXPECT_EQ(test::fileLine(doorSys, 10), "SAMPLE CALLER");  // the rest carried through

    EXPECT_EQ(test::readWholeFile(start / "HOME" / "ERROR.LOG"), "");
  }

  test::TempDir dir;
  fs::path start, received;
  PtyCaller caller;
};

TEST_F(EndToEndDownload, YModemBatchReceivedByRb) {
  tagThreeAndChoose("Y");
  if (HasFatalFailure()) return;
  expect("\x1b[0;35m\x1b[20;18f\x1b[1;37m");
  int rb = caller.runReceiver({"rb", "-y", "-u", "-vv"}, received, dir.path() / "receiver.txt");
  ASSERT_EQ(rb, 0) << test::readWholeFile(dir.path() / "receiver.txt") << caller.transcriptTail();
  quit();
  if (HasFatalFailure()) return;
  checkAfterTheCall();
}

TEST_F(EndToEndDownload, ZmodemThroughZupBatReceivedByRz) {
  tagThreeAndChoose("Z");
  if (HasFatalFailure()) return;
  expect("\x1b[20;18f\x1b[0;35m");
  int rz = caller.runReceiver({"rz", "-y", "-u", "-vv"}, received, dir.path() / "receiver.txt");
  ASSERT_EQ(rz, 0) << test::readWholeFile(dir.path() / "receiver.txt") << caller.transcriptTail();
  quit();
  if (HasFatalFailure()) return;
  checkAfterTheCall();
  EXPECT_FALSE(fs::exists(start / "HOME" / "WORK1" / "ZUP.BAT"));
}

}  // namespace
}  // namespace kestamor
