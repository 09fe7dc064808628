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
#include "scenario/real_door_harness.h"
#include "support/door_fixture.h"
#include "support/door_pauses.h"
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
  // The door's pauses are short here ("has been tagged!" and "Done!" show for
  // a moment): the pane keeps every byte it is sent, and those notices are
  // awaited there; the screens that wait for a key are read off the pane.
  std::string script = std::string("export ") + kTestPauseDivisorVariable + "=" + test::kShortPauseDivisor +
                       " LANG=C.UTF-8; unset LC_ALL LC_CTYPE; cd '" + start.string() + "' && '" + KESTAMOR_BINARY +
                       "' LOCAL 2> '" + d + "/stderr'; echo $? > '" + d + "/status.tmp'; mv '" + d +
                       "/status.tmp' '" + d + "/status'";
  ASSERT_TRUE(pane.start(script, 80, 25, true));

  auto failure = [&](const std::string& key, const std::string& shown) {
    return "after " + key + ", waiting for " + shown + "\n" + pane.screen() + pane.dir.read("stderr");
  };
  auto step = [&](const std::string& key, const std::string& shown) {
    if (::testing::Test::HasFatalFailure()) return;
    if (!key.empty()) pane.keys(key);
    ASSERT_TRUE(pane.shows(shown)) << failure(key, shown);
  };
  // A notice the door holds only for its pause: in the bytes the pane was
  // sent after the key.
  auto notice = [&](const std::string& key, const std::string& shown) {
    if (::testing::Test::HasFatalFailure()) return;
    const std::size_t mark = pane.recording().size();
    pane.keys(key);
    ASSERT_TRUE(pane.recorded(shown, mark)) << failure(key, shown) << "\n--- what the pane was sent last ---\n"
                                            << test::rd::shown(pane.recording().substr(mark));
  };
  step("", "Enter CD number:");
  step("1", "Enter CD number: 1");
  step("Enter", "Enter directory number:");
  step("1", "Enter directory number: 1");
  step("Enter", "[Enter=Continue]");
  for (const char* letter : {"A", "B"}) {
    step("T", "Enter File Letter:");
    step(letter, std::string("Enter File Letter: ") + letter);
    notice("Enter", "has been tagged!");
    step("", "[Enter=Continue]");
  }
  step("D", "Files Tagged: 2");
  notice("D", "Done!");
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
