// A disc added the way the README tells a sysop to (a drive link, a CD line,
// kestamor-catalog build), then a whole call on a real pty: the caller opens
// the new CD, sees the description the builder took from the archive, tags
// the file and receives it with rb. The disc is in its own layout, so the
// door reaches it through the map the builder wrote; it is a folder, or the
// same folder as a disc image the link leads to.
#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "scenario/e2e_caller.h"
#include "support/disc_images.h"
#include "support/door_fixture.h"
#include "support/processes.h"
#include "support/sample_start.h"

namespace kestamor {
namespace {

namespace fs = std::filesystem;
using test::PtyCaller;

const fs::path kSource = KESTAMOR_SOURCE_DIR;

void writeZip(const fs::path& path, const std::string& member, const std::string& bytes, const std::string& diz) {
  fs::create_directories(path.parent_path());
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(z, nullptr);
  ASSERT_GE(zip_file_add(z, member.c_str(), zip_source_buffer(z, bytes.data(), bytes.size(), 0), 0), 0);
  ASSERT_GE(zip_file_add(z, "FILE_ID.DIZ", zip_source_buffer(z, diz.data(), diz.size(), 0), 0), 0);
  ASSERT_EQ(zip_close(z), 0);
}

void callerDownloadsFromABuiltCatalogue(bool imageDrive) {
  test::TempDir dir;
  const fs::path start = dir.path() / "start";
  const fs::path received = dir.path() / "received";
  test::copySampleStart(start);
  fs::create_directories(received);

  // The disc: GAMES\ARCADE and TEXTS, no numbered directories.
  const fs::path disc = start / "CDS" / "TOPICS";
  writeZip(disc / "GAMES" / "ARCADE" / "PONG.ZIP", "PONG.EXE", std::string(5000, 'P'),
           "PONG v2\r\nBounce the ball past the paddle\r\n");
  {
    fs::create_directories(disc / "TEXTS");
    std::ofstream(disc / "TEXTS" / "POEM.TXT") << "a poem\n";
    std::ofstream(disc / "TEXTS" / "FILES.BBS") << "POEM.TXT  A short poem\r\n";
  }
  // 1. the link; 2. the CD line; 3. the build.
  if (imageDrive) {
    const fs::path iso = dir.path() / "images" / "topics.iso";
    fs::create_directories(iso.parent_path());
    std::string why;
    ASSERT_TRUE(test::makeIso(disc, iso, test::IsoKind::level3, &why)) << why;
    fs::create_symlink(iso, start / "dosdevices" / "g:");
  } else {
    fs::create_directory_symlink("../CDS/TOPICS", start / "dosdevices" / "g:");
  }
  {
    std::ofstream cfg(start / "CDKEST.CFG", std::ios::app | std::ios::binary);
    std::string line = "Topic disc (built)";
    line.resize(36, ' ');  // title, on line, and the level in columns 35-38
    cfg << line + "10 G:\\\r\n";
  }
  test::RunResult built = test::runProgram(
      {"/bin/sh", "-c", "cd \"$1\" && exec \"$2\" build 4", "sh", start.string(), KESTAMOR_CATALOG_BINARY},
      dir.path() / "build.txt");
  ASSERT_EQ(built.status, 0) << test::readWholeFile(dir.path() / "build.txt");
  ASSERT_TRUE(fs::exists(start / "dosdevices" / "g:.map"));

  PtyCaller caller;
  fs::remove(start / "dosdevices" / "com1");
  fs::create_symlink(caller.linePath(), start / "dosdevices" / "com1");
  caller.startDoor(KESTAMOR_BINARY, {"1"}, start, dir.path() / "door-output.txt");
  auto expect = [&](std::string_view marker, int timeoutMs = 20000) {
    ASSERT_TRUE(caller.waitFor(marker, timeoutMs))
        << "waiting for \"" << test::printable(marker) << "\"\n--- caller saw ---\n"
        << caller.transcriptTail() << "\n--- door output ---\n"
        << test::readWholeFile(dir.path() / "door-output.txt");
  };
  auto type = [&](std::string_view key, std::string_view echo) {
    caller.send(key);
    expect(echo);
  };

  expect("Enter CD number: ");
  expect("\x1b[21;23f\x1b[1;37m");
  type("4", "\x1b[21;23f\x1b[1;37m4");
  if (::testing::Test::HasFatalFailure()) return;
  caller.send("\r");
  expect("GAMES\\ARCADE");  // the directory's own name as its title
  expect("\x1b[23;27f");
  type("1", "\x1b[23;27f\x1b[1;37m1");
  if (::testing::Test::HasFatalFailure()) return;
  caller.send("\r");
  expect("PONG.ZIP");
  expect("PONG v2 Bounce the ball past the paddle");
  expect("\x1b[23;2f");
  type("T", "Enter File Letter: ");
  type("A", "Enter File Letter: A");
  if (::testing::Test::HasFatalFailure()) return;
  caller.send("\r");
  expect(" has been tagged!");
  expect("[Enter=Continue]");
  type("D", "[M]ain ");
  type("D", "[Z]modem batch");
  type("Y", "Auto Log Off (y/n)");
  type("N", "Ready to Transmit!  ");
  expect("\x1b[0;35m\x1b[20;18f\x1b[1;37m");
  if (::testing::Test::HasFatalFailure()) return;
  int rb = caller.runReceiver({"rb", "-y", "-u", "-vv"}, received, dir.path() / "receiver.txt");
  ASSERT_EQ(rb, 0) << test::readWholeFile(dir.path() / "receiver.txt") << caller.transcriptTail();
  expect("[F]ind", 60000);
  expect("\x1b[23;27f");
  caller.send("M");
  expect("\x1b[21;23f\x1b[1;37m");
  if (::testing::Test::HasFatalFailure()) return;
  caller.send("Q");
  EXPECT_EQ(caller.waitForDoorExit(), 0) << caller.transcriptTail();

  EXPECT_EQ(test::readWholeFile(received / "PONG.ZIP"),
            test::readWholeFile(disc / "GAMES" / "ARCADE" / "PONG.ZIP"));
  std::string activity = test::readWholeFile(start / "HOME" / "ACTIVITY.LOG");
  EXPECT_NE(activity.find("G:\\001A\\PONG.ZIP"), std::string::npos) << activity;
  EXPECT_EQ(test::readWholeFile(start / "HOME" / "ERROR.LOG"), "");

  // And the catalogue checks clean against its disc.
  test::RunResult checked = test::runProgram(
      {"/bin/sh", "-c", "cd \"$1\" && exec \"$2\" check 4", "sh", start.string(), KESTAMOR_CATALOG_BINARY},
      dir.path() / "check.txt");
  EXPECT_EQ(checked.status, 0) << test::readWholeFile(dir.path() / "check.txt");
}

TEST(EndToEndCatalogue, ACallerDownloadsAFileFromABuiltCatalogue) { callerDownloadsFromABuiltCatalogue(false); }

TEST(EndToEndCatalogue, ACallerDownloadsAFileFromACatalogueBuiltFromAnImageDrive) {
  callerDownloadsFromABuiltCatalogue(true);
}

}  // namespace
}  // namespace kestamor
