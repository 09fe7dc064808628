// One whole call on a real pty against the sample start directory: the
// caller opens a CD and a directory, tags three files (or only the first,
// where more would prove nothing more), downloads them and quits; lrzsz
// receives on the caller's side.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "scenario/e2e_caller.h"
#include "scenario/pty_call_test.h"
#include "support/disc_images.h"
#include "support/door_fixture.h"
#include "support/processes.h"
#include "support/sample_start.h"

namespace kestamor {
namespace {

namespace fs = std::filesystem;
using test::PtyCaller;

const fs::path kSource = KESTAMOR_SOURCE_DIR;
const char* const kTagged[] = {"README.TXT", "NOTES.TXT", "LICENSE.TXT"};
const char* const kLetters[] = {"A", "B", "C"};

class EndToEndDownload : public test::PtyCallTest {
 protected:
  void SetUp() override {
    for (const char* p : {"rb", "rz", "sz"})
      ASSERT_TRUE(test::onPath(p)) << p << " (lrzsz) is not installed; scripts/setup.sh installs it";
    prepareStart();
    fs::copy_file(kSource / "examples" / "ZUP.BAT", start / "HOME" / "ZUP.BAT",
                  fs::copy_options::overwrite_existing);
    prepareDisc();
    if (HasFatalFailure()) return;
    caller.startDoor(KESTAMOR_BINARY, {"1"}, start, dir.path() / "door-output.txt");
  }

  // Drive D as the call will find it (the sample's folder unless a test
  // serves it otherwise).
  virtual void prepareDisc() {}

  // CD 1, directory 1, the first `files` of files A, B and C tagged, then
  // [D]ownload twice and the protocol key.
  void tagAndChoose(int files, const std::string& protocol) {
    openFirstFilePage();
    tag(files);
    chooseProtocol(protocol);
  }

  void tag(int files) {
    for (int i = 0; i < files; ++i) {
      const char* letter = kLetters[i];
      type("T", "Enter File Letter: ");
      type(letter, std::string("Enter File Letter: ") + letter);
      caller.send("\r");
      expect(" has been tagged!");
      expect("[Enter=Continue]");  // the action line after the notice
    }
  }

  // From the file page: the File Statistics window and the protocol.
  void chooseProtocol(const std::string& protocol) {
    type("D", "[M]ain ");
    type("D", "[Z]modem batch");
    type(protocol, "Auto Log Off (y/n)");
    type("N", "Ready to Transmit!  ");
  }

  // The receiver takes the batch; the door comes back to its list and is left.
  void receiveAndQuit(const std::vector<std::string>& receiver, const test::RelayLine& relay = {}) {
    if (HasFatalFailure()) return;
    const int status = caller.runReceiver(receiver, received, dir.path() / "receiver.txt", 120000, relay);
    ASSERT_EQ(status, 0) << receiverLog() << caller.transcriptTail();
    quit();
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

  // files: how many of A, B and C were tagged. viewedFirst: the call viewed
  // MAZEGAME.ZIP before it tagged, so the log's heading for the call is the
  // view's.
  void checkAfterTheCall(int files, bool viewedFirst = false) {
    for (int i = 0; i < 3; ++i) {
      const char* name = kTagged[i];
      if (i >= files) {
        EXPECT_FALSE(fs::exists(received / name)) << name << " was not tagged";
        continue;
      }
      EXPECT_EQ(test::readWholeFile(received / name),
                test::readWholeFile(kSource / "examples" / "start" / "CDS" / "DISC1" / "001A" / name))
          << name << " differs from the disc";
    }
    // The work copies are gone again.
    for (const char* name : kTagged) EXPECT_FALSE(fs::exists(start / "HOME" / "WORK1" / name)) << name;

    // The log's first entry names it ("Activity.Log" after a view); one
    // file whatever the spelling.
    std::string activity;
    for (const auto& e : fs::directory_iterator(start / "HOME")) {
      std::string n = e.path().filename().string();
      for (char& c : n) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (n == "ACTIVITY.LOG") activity += test::readWholeFile(e.path());
    }
    if (viewedFirst) {
      EXPECT_NE(activity.find("SAMPLE CALLER viewed the file(s): On "), std::string::npos) << activity;
      EXPECT_NE(activity.find("  Viewed = D:\\001A\\MAZEGAME.ZIP"), std::string::npos) << activity;
    } else {
      EXPECT_NE(activity.find("SAMPLE CALLER tagged the file(s):  On "), std::string::npos) << activity;
    }
    EXPECT_NE(activity.find("SAMPLE CALLER downloaded files:\r\nTime = "), std::string::npos) << activity;
    const std::string listed[] = {"D:\\001A\\README.TXT  \r\n", "D:\\001A\\NOTES.TXT   \r\n", "D:\\001A\\LICENSE.TXT \r\n"};
    std::string downloaded;
    for (int i = 0; i < files; ++i) downloaded += listed[i];
    const std::size_t at = activity.find(downloaded);
    EXPECT_NE(at, std::string::npos) << activity;
    if (files < 3 && at != std::string::npos) {
      EXPECT_NE(activity.compare(at + downloaded.size(), listed[files].size(), listed[files]), 0) << activity;
    }

    // The board's drop file: the minutes used (45 read at the start; the
    // call takes well under two minutes), the files more (47 from 2, 29
    // from 40), their bytes (184 for the first, 802 for all three) counted
    // as one kilobyte (49 from 900).
    const fs::path doorSys = start / "NODE1" / "DOOR.SYS";
    std::string used = test::fileLine(doorSys, 19);
    EXPECT_TRUE(used == "0" || used == "1") << used;
    EXPECT_EQ(test::fileLine(doorSys, 47), std::to_string(2 + files));
    EXPECT_EQ(test::fileLine(doorSys, 29), std::to_string(40 + files));
    EXPECT_EQ(test::fileLine(doorSys, 49), "901");
    EXPECT_EQ(test::fileLine(doorSys, 10), "SAMPLE CALLER");  // the rest carried through

    EXPECT_EQ(test::readWholeFile(start / "HOME" / "ERROR.LOG"), "");
  }

  // Links left in the work directory under the names the next copies take
  // (the first tagged file and ZUP.BAT), leading to a read-only file
  // elsewhere: the copies replace the links and never write through them.
  fs::path plantLinks() {
    const fs::path victim = dir.path() / "victim.txt";
    {
      std::FILE* f = std::fopen(victim.c_str(), "wb");
      std::fputs("precious", f);
      std::fclose(f);
    }
    fs::permissions(victim, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::create_directories(start / "HOME" / "WORK1");
    for (const char* name : {kTagged[0], "ZUP.BAT"}) fs::create_symlink(victim, start / "HOME" / "WORK1" / name);
    return victim;
  }
  void checkVictim(const fs::path& victim) {
    EXPECT_EQ(test::readWholeFile(victim), "precious");
    EXPECT_EQ(fs::status(victim).permissions(),
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  }
};

// The two ways a batch leaves the door: its own YModem sender, and sz run by
// ZUP.BAT; each with the receiver a caller's terminal program runs for it.
struct Way {
  const char* name;
  const char* key;
  std::vector<std::string> receiver;
  const char* waiting;  // on the caller's screen once the door waits for it
  int lineDelayMs;      // each way on the relay; -1: as a modem line would
};

// The door's own sender meets rb with nothing added on the line: each
// reply is there the moment rb sends it, the hardest timing for the sender
// (other calls, the image drive's and the UTF-8 caller's among them, have a
// modem line's delay).
const Way kWays[] = {
    {"YModemByRb", "Y", {"rb", "-y", "-u", "-vv"}, "\x1b[0;35m\x1b[20;18f\x1b[1;37m", 0},
    {"ZmodemThroughZupBatByRz", "Z", {"rz", "-y", "-u", "-vv"}, "\x1b[20;18f\x1b[0;35m", -1},
};

class EndToEndDownloadWay : public EndToEndDownload, public ::testing::WithParamInterface<Way> {
 protected:
  void receiveAndCheck(int files) {
    const Way& way = GetParam();
    tagAndChoose(files, way.key);
    expect(way.waiting);
    test::RelayLine line;
    line.delayMs = way.lineDelayMs;
    receiveAndQuit(way.receiver, line);
    if (HasFatalFailure()) return;
    checkAfterTheCall(files);
    // ZUP.BAT's own work copy goes with the run (a link planted for a
    // YModem call is left as it was).
    if (std::string(way.key) == "Z") {
      EXPECT_FALSE(fs::exists(start / "HOME" / "WORK1" / "ZUP.BAT"));
    }
  }
};

TEST_P(EndToEndDownloadWay, TheBatchArrivesWholeAndIsCharged) { receiveAndCheck(3); }

// Links planted in WORK1 before the call: the copy of the tagged file (both
// ways) and ZUP.BAT's copy (Zmodem) replace them. The link lies under the
// first file's name, so that file alone is tagged.
TEST_P(EndToEndDownloadWay, CopiesReplaceLinksInTheWorkDirectory) {
  const fs::path victim = plantLinks();
  receiveAndCheck(1);
  checkVictim(victim);
}

INSTANTIATE_TEST_SUITE_P(Ways, EndToEndDownloadWay, ::testing::ValuesIn(kWays),
                         [](const ::testing::TestParamInfo<Way>& p) { return std::string(p.param.name); });

// Drive D served from an image of the sample disc (ISO level 3 with Joliet
// and Rock Ridge names, made by xorriso) instead of its folder.
class EndToEndImageDrive : public EndToEndDownload {
 protected:
  void prepareDisc() override {
    std::string why;
    const fs::path iso = dir.path() / "disc1.iso";
    ASSERT_TRUE(test::makeIso(kSource / "examples" / "start" / "CDS" / "DISC1", iso, test::IsoKind::level3, &why))
        << why;
    fs::remove(start / "dosdevices" / "d:");
    fs::create_symlink(iso, start / "dosdevices" / "d:");
  }

  // What the work directory holds, below it too.
  std::vector<std::string> inWorkDir() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(start / "HOME" / "WORK1", ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
      names.push_back(it->path().filename().string());
    return names;
  }

  // V, letter D: the archive on the image is listed and a member is read,
  // the archive read where it lies: nothing of it in the work directory.
  void viewTheZip() {
    type("V", "Enter File Letter: ");
    type("D", "Enter File Letter: D");
    caller.send("\r");
    expect("GAME.TXT");
    expect("[M]enu");
    EXPECT_EQ(inWorkDir(), std::vector<std::string>{});
    type("R", "Enter file to view:");
    caller.send("GAME.TXT\r");
    expect("You are in a maze of twisty little passages.");
    expect("Press any key to continue..");
    caller.send(" ");
    expect("[M]enu");
    EXPECT_EQ(inWorkDir(), std::vector<std::string>{});
    caller.send("M");
    expect("[Enter=Continue]");
  }
};

// One file after the view: the work copies of three from the image are
// the Zmodem case's, and three sent straight from an image the next test's.
TEST_F(EndToEndImageDrive, YModemFromTheImageReceivedByRb) {
  openFirstFilePage();
  viewTheZip();
  tag(1);
  chooseProtocol("Y");
  receiveAndQuit({"rb", "-y", "-u", "-vv"});
  if (HasFatalFailure()) return;
  checkAfterTheCall(1, true);
}

TEST_F(EndToEndImageDrive, ZmodemFromTheImageThroughZupBatReceivedByRz) {
  tagAndChoose(3, "Z");
  receiveAndQuit({"rz", "-y", "-u", "-vv"});
  if (HasFatalFailure()) return;
  checkAfterTheCall(3);
}

// Description-directory mode 0: the catalogue lies on the disc itself (DIR
// and DIR1 in D:\001A), the disc is a level-1 image (genisoimage: "DIR.;1"),
// and YModem sends straight from the image, with no work copy.
class EndToEndCatalogueOnTheImage : public EndToEndDownload {
 protected:
  void prepareDisc() override {
    const fs::path tree = dir.path() / "tree";
    fs::copy(kSource / "examples" / "start" / "CDS" / "DISC1", tree, fs::copy_options::recursive);
    for (const char* name : {"DIR", "DIR1"})
      fs::copy_file(start / "HOME" / "DESC1" / name, tree / "001A" / name);
    std::string why;
    const fs::path iso = dir.path() / "disc1.iso";
    ASSERT_TRUE(test::makeIso(tree, iso, test::IsoKind::level1, &why)) << why;
    fs::remove_all(tree);
    fs::remove(start / "dosdevices" / "d:");
    fs::create_symlink(iso, start / "dosdevices" / "d:");
    // CDKEST.CFG line 12: the description-directory mode.
    std::string cfg = test::readWholeFile(start / "CDKEST.CFG");
    std::size_t at = 0;
    for (int line = 1; line < 12; ++line) at = cfg.find('\n', at) + 1;
    cfg.replace(at, cfg.find_first_of("\r\n", at) - at, "0");
    std::FILE* f = std::fopen((start / "CDKEST.CFG").c_str(), "wb");
    std::fwrite(cfg.data(), 1, cfg.size(), f);
    std::fclose(f);
  }
};

TEST_F(EndToEndCatalogueOnTheImage, YModemStraightFromTheImageReceivedByRb) {
  tagAndChoose(3, "Y");
  receiveAndQuit({"rb", "-y", "-u", "-vv"});
  if (HasFatalFailure()) return;
  checkAfterTheCall(3);
  EXPECT_FALSE(fs::exists(start / "HOME" / "WORK1" / kTagged[0]));
}

// Drive D's image is cut short (an interrupted copy): the drive is empty,
// the copies fail, and ERROR.LOG says why once.
class EndToEndTruncatedImage : public EndToEndDownload {
 protected:
  void prepareDisc() override {
    std::string why;
    iso = dir.path() / "disc1.iso";
    ASSERT_TRUE(test::makeIso(kSource / "examples" / "start" / "CDS" / "DISC1", iso, test::IsoKind::joliet, &why))
        << why;
    fs::resize_file(iso, fs::file_size(iso) / 2);
    fs::remove(start / "dosdevices" / "d:");
    fs::create_symlink(iso, start / "dosdevices" / "d:");
  }
  fs::path iso;
};

TEST_F(EndToEndTruncatedImage, TheDriveIsEmptyAndErrorLogSaysWhyOnce) {
  openFirstFilePage();
  tag(3);
  type("D", "[M]ain ");
  type("D", "[Z]modem batch");
  // Every copy fails: no transfer, the directory list comes back.
  type("Y", "File Copy Error");
  quit();
  if (HasFatalFailure()) return;
  std::string log = test::readWholeFile(start / "HOME" / "ERROR.LOG");
  const std::string told = "Disc image " + iso.string() + " of drive D: is truncated";
  std::size_t at = log.find(told);
  EXPECT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log.find(told, at + 1), std::string::npos) << log;  // once
  for (const char* name : kTagged)
    EXPECT_NE(log.find(std::string("File copy error, with: ") + name), std::string::npos) << log;
}

}  // namespace
}  // namespace kestamor
