// The caller's carrier drops at some moment of a call to the real door on a
// pty: at the CD menu, in a list, at a prompt, in the help, in the viewer,
// during the download questions, in the middle of a transfer, during the
// automatic log-off countdown, while ZUP.BAT runs, and at seeded random
// moments of a whole call. Each time the door ends with exit code 0 (waited
// for with a generous deadline), DOOR.SYS holds what the board wrote with the
// minutes spent and what the call downloaded, the sysop's console has its
// modes back, and no process of the door is left.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "scenario/real_door_harness.h"
#include "support/door_fixture.h"

namespace kestamor {
namespace {

namespace fs = std::filesystem;
using test::RealDoor;
using test::rd::kDirListReady;
using test::rd::kMenuReady;
using test::rd::runSteps;
using test::rd::Step;

// The steps up to each moment, on the sample library (CD 1, directory 1
// lists README.TXT first).
const std::vector<Step> kToMenu = {{"", kMenuReady}};
std::vector<Step> plus(std::vector<Step> a, const std::vector<Step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
const std::vector<Step> kToDirList = plus(kToMenu, {{"1\r", kDirListReady}});
const std::vector<Step> kToFilePage = plus(kToDirList, {{"1\r", "README.TXT"}});
const std::vector<Step> kToTagged = plus(kToFilePage, {{"TA\r", "has been tagged!"}});
const std::vector<Step> kToAutoLogoffQuestion =
    plus(kToTagged, {{"D", "[D]ownload Files"}, {"D", "download protocol:"}, {"X", "Auto Log Off (y/n)"}});

struct Moment {
  const char* name;
  std::vector<Step> steps;
  // A ZUP.BAT for the start directory's home ("" keeps the sample one).
  const char* zupBat = "";
};

class LineFaults : public test::rd::SampleCallTest {
 protected:
  // Runs the steps, drops the carrier and checks how the door ended.
  void dropAfter(const Moment& m, const std::function<void(RealDoor&)>& atTheMoment = {}) {
    if (*m.zupBat) test::rd::writeFile(start_ / "HOME/ZUP.BAT", m.zupBat);
    RealDoor door(start_.string(), line_, {"1"}, false, realPauses_);
    line_.master = -1;  // the door's harness owns it now
    ASSERT_TRUE(door.started());
    if (!runSteps(door, m.steps, m.name)) return;
    if (atTheMoment) atTheMoment(door);
    door.dropCarrier();
    expectCleanEnd(door, m.name);
  }

  void expectCleanEnd(RealDoor& door, const std::string& name) {
    // Generous: the door takes well under a second; a door that waits on
    // for anything at all does not end in time.
    int status = door.waitExit(RealDoor::kMarkerDeadlineMs);
    EXPECT_EQ(status, 0) << name << ": exit status (-1: still running)\n" << test::rd::shown(door.transcript());
    expectDoorSysWritten(name);
    std::string diff;
    EXPECT_TRUE(door.consoleModesRestored(&diff)) << name << ": console modes not given back: " << diff;
    test::rd::reapEnded();
    for (const auto& [pid, cmd] : test::rd::children())
      ADD_FAILURE() << name << ": a process of the door is left: " << pid << " " << cmd;
  }

  // DOOR.SYS as the board wrote it, but line 19 (the minutes spent, a number)
  // and the lines in changed_.
  void expectDoorSysWritten(const std::string& name) {
    std::string now = test::rd::readFile(start_ / "NODE1/DOOR.SYS");
    std::string minutes = test::rd::lineOf(now, 19);
    EXPECT_TRUE(!minutes.empty() && minutes.find_first_not_of("0123456789") == std::string::npos)
        << name << ": line 19 is \"" << minutes << "\"";
    std::map<int, std::string> want = changed_;
    want[19] = minutes;
    EXPECT_EQ(now, test::rd::withLines(doorSys_, want)) << name;
  }

  std::map<int, std::string> changed_;  // what the call downloaded
  bool realPauses_ = false;             // the door's pauses at their length
};

TEST_F(LineFaults, CarrierDropAtEachScreenEndsTheDoorCleanly) {
  const Moment moments[] = {
      {"CD menu", kToMenu},
      {"help", plus(kToMenu, {{"H", "Kestamor - the CD-ROM library door"}})},
      {"directory list", kToDirList},
      {"search prompt", plus(kToDirList, {{"F", "Enter Search Word"}})},
      {"file page", kToFilePage},
      {"file letter prompt", plus(kToFilePage, {{"T", "Enter File Letter: "}})},
      {"viewer", plus(kToFilePage, {{"VA\r", "[R]ead file"}})},
      {"download window", plus(kToTagged, {{"D", "[D]ownload Files"}})},
      {"protocol menu", plus(kToTagged, {{"D", "[D]ownload Files"}, {"D", "download protocol:"}})},
      {"auto log-off question", kToAutoLogoffQuestion},
      {"sender waiting for the receiver", plus(kToAutoLogoffQuestion, {{"N", "Ready to Transmit!  "}})},
  };
  bool first = true;
  for (const Moment& m : moments) {
    SCOPED_TRACE(m.name);
    if (!first) prepare();
    first = false;
    dropAfter(m);
    cleanUp();
  }
}

TEST_F(LineFaults, CarrierDropInTheMiddleOfATransfer) {
  Moment m{"mid-transfer", plus(kToAutoLogoffQuestion, {{"N", "Ready to Transmit!  "}})};
  dropAfter(m, [](RealDoor& door) {
    // The receiver asks for the file and takes the first block, then the
    // line goes.
    std::size_t from = door.transcript().size();
    ASSERT_TRUE(door.type("C"));
    ASSERT_TRUE(door.waitFor("\x02\x01\xFE", RealDoor::kMarkerDeadlineMs, from)) << test::rd::shown(door.transcript());
  });
}

TEST_F(LineFaults, CarrierDropDuringTheAutomaticLogOffCountdown) {
  realPauses_ = true;  // the carrier must drop while the countdown's seconds run
  Moment m{"countdown", plus(kToAutoLogoffQuestion, {{"Y", "Ready to Transmit!  "}})};
  const std::string readme = test::rd::readFile(start_ / "CDS/DISC1/001A/README.TXT");
  // The download was charged before the countdown began: the board gets its
  // counters (the sample's 40 files in all, 2 today and 900 K) raised.
  changed_ = {{29, "41"}, {47, "3"}, {49, std::to_string(900 + (readme.size() + 999) / 1000)}};
  dropAfter(m, [&](RealDoor& door) {
    std::string file = door.receiveXmodem(door.transcript().size());
    ASSERT_EQ(file.substr(0, readme.size()), readme) << test::rd::shown(door.transcript());
    ASSERT_TRUE(door.waitFor("Auto Log Off in:", RealDoor::kMarkerDeadlineMs, door.lastXmodemEnd()))
        << test::rd::shown(door.transcript());
  });
}

TEST_F(LineFaults, CarrierDropWhileZupBatRuns) {
  // A ZUP.BAT whose program neither reads the line nor ends by itself, as a
  // stuck external protocol would: the door must not wait for it, and
  // nothing of it may stay behind.
  Moment m{"inside ZUP.BAT",
           plus(kToTagged, {{"D", "[D]ownload Files"},
                            {"D", "download protocol:"},
                            {"Z", "Auto Log Off (y/n)"},
                            {"N", "ZUP-RUNNING"}}),
           "echo ZUP-RUNNING\nsleep 300\necho ZUP-DONE\n"};
  dropAfter(m);
}

TEST_F(LineFaults, CarrierDropAtSeededRandomMomentsOfAWholeCall) {
  // A whole call: browse, tag, download by XModem-1K, back to the list,
  // quit. The carrier drops after a random number of bytes of the door's
  // output, somewhere in one random step.
  const std::vector<Step> call = plus(kToAutoLogoffQuestion, {{"N", "Ready to Transmit!  "}});
  for (std::uint32_t seed : {1u, 2u, 3u, 4u, 5u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    if (seed > 1) prepare();
    std::mt19937 rng(seed);
    std::size_t stepCount = std::uniform_int_distribution<std::size_t>(1, call.size())(rng);
    std::size_t extraBytes = std::uniform_int_distribution<std::size_t>(0, 400)(rng);
    Moment m{"random moment", std::vector<Step>(call.begin(), call.begin() + static_cast<long>(stepCount - 1))};
    const Step last = call[stepCount - 1];
    dropAfter(m, [&](RealDoor& door) {
      std::size_t from = door.transcript().size();
      ASSERT_TRUE(door.type(last.type));
      // Up to extraBytes of what the step brings, or all of it.
      std::int64_t end = test::monoMs() + RealDoor::kMarkerDeadlineMs;
      while (door.transcript().size() < from + extraBytes && door.transcript().find(last.marker, from) == std::string::npos &&
             test::monoMs() < end)
        door.pump(static_cast<int>(end - test::monoMs()));
    });
    cleanUp();
  }
}

}  // namespace
}  // namespace kestamor
