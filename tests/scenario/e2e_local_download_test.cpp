// The sysop's own session on the bundled sample library, as README has it
// (cd examples/start && kestamor LOCAL), on a real terminal (a tmux pane):
// two files tagged and [D]ownload copies them into the local work directory
// without charging anything or rewriting the drop file.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/os/clock.h"
#include "scenario/e2e_caller.h"
#include "support/door_fixture.h"
#include "support/processes.h"
#include "support/tmux_pane.h"
#include "support/sample_start.h"

namespace kestamor {
namespace {

namespace fs = std::filesystem;

using test::TmuxPane;

TEST(EndToEndLocalDownload, TaggedFilesAreCopiedForTheSysop) {
  TmuxPane pane;
  if (pane.tmux({"-V"}).status != 0) GTEST_SKIP() << "tmux is not installed";
  const fs::path source = fs::path(KESTAMOR_SOURCE_DIR) / "examples" / "start";
  const fs::path start = pane.dir.path() / "start";
  test::copySampleStart(start);
  const std::string doorSys = test::readWholeFile(start / "DOOR.SYS");
  std::string d = pane.dir.str();
  // "has been tagged!" and "Done!" show only while the door pauses, and the
  // pane is looked at now and then: the pauses keep their length here, even
  // when the test itself was started with the divisor set.
  std::string script = std::string("unset ") + kTestPauseDivisorVariable + "; export LANG=C.UTF-8; unset LC_ALL LC_CTYPE; cd '" + start.string() + "' && '" +
                       KESTAMOR_BINARY + "' LOCAL 2> '" + d + "/stderr'; echo $? > '" + d + "/status.tmp'; mv '" +
                       d + "/status.tmp' '" + d + "/status'";
  ASSERT_EQ(pane.tmux({"new-session", "-d", "-s", "door", "-x", "80", "-y", "25", "/bin/sh", "-c", script}).status, 0);

  auto step = [&](const std::string& key, const std::string& shown) {
    if (::testing::Test::HasFatalFailure()) return;
    if (!key.empty()) pane.keys(key);
    ASSERT_TRUE(pane.shows(shown)) << "after " << key << ", waiting for " << shown << "\n"
                                   << pane.screen() << pane.dir.read("stderr");
  };
  step("", "Enter CD number:");
  step("1", "Enter CD number: 1");
  step("Enter", "Enter directory number:");
  step("1", "Enter directory number: 1");
  step("Enter", "[Enter=Continue]");
  for (const char* letter : {"A", "B"}) {
    step("T", "Enter File Letter:");
    step(letter, std::string("Enter File Letter: ") + letter);
    step("Enter", "has been tagged!");
    step("", "[Enter=Continue]");
  }
  step("D", "Files Tagged: 2");
  step("D", "Done!");
  step("", "Enter directory number:");
  step("M", "Enter CD number:");
  if (HasFatalFailure()) return;
  pane.keys("q");
  ASSERT_TRUE(test::waitUntil([&] { return pane.dir.exists("status"); })) << pane.screen();
  EXPECT_EQ(pane.dir.read("status"), "0\n");

  for (const char* name : {"README.TXT", "NOTES.TXT"}) {
    EXPECT_EQ(test::readWholeFile(start / "HOME" / "LOCALWRK" / name),
              test::readWholeFile(source / "CDS" / "DISC1" / "001A" / name))
        << name;
  }
  std::string activity = test::readWholeFile(start / "HOME" / "ACTIVITY.LOG");
  EXPECT_EQ(activity.find("downloaded files:"), std::string::npos) << activity;
  EXPECT_EQ(test::readWholeFile(start / "DOOR.SYS"), doorSys);  // a local call rewrites nothing
}

}  // namespace
}  // namespace kestamor
