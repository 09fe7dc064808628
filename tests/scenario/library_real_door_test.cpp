// The library index through the built programs: kestamor-catalog index on a
// copy of the sample, then a caller on a pty finds a file in the whole
// library and goes to a CD by its number.
#include <gtest/gtest.h>

#include "scenario/real_door_harness.h"
#include "support/processes.h"

namespace kestamor {
namespace {

using test::rd::kDirListReady;
using test::rd::kMenuReady;
using test::RealDoor;
using test::rd::runSteps;

class LibraryRealDoor : public test::rd::SampleCallTest {};

TEST_F(LibraryRealDoor, FindsAFileInTheWholeLibraryAndGoesToACdByNumber) {
  test::RunResult indexed = test::runProgram(
      {"/bin/sh", "-c", "cd \"$1\" && exec \"$2\" index", "sh", start_.string(), KESTAMOR_CATALOG_BINARY},
      dir_.path() / "index.txt");
  ASSERT_EQ(indexed.status, 0) << test::rd::readFile(dir_.path() / "index.txt");

  RealDoor door(start_.string(), line_, {"1"});
  ASSERT_TRUE(door.started());
  ASSERT_TRUE(runSteps(door, {{"", kMenuReady}, {"F", "Enter Search Word: "}}));
  // Both hits are on CD 1; the page ends with the cursor at its prompt.
  const std::size_t asked = door.transcript().size();
  ASSERT_TRUE(runSteps(door, {{"game\r", "\x1b[23;2f"}}));
  const std::string page = door.transcript().substr(asked);
  EXPECT_NE(page.find("\x1b[1;1f\x1b[1;37mA \x1b[0;37mSample Shareware Dis \x1b[1;33mMAZEGAME.ZIP"),
            std::string::npos)
      << test::rd::shown(page);
  EXPECT_NE(page.find("\x1b[2;1f\x1b[1;37mB \x1b[0;37mSample Shareware Dis \x1b[1;33mGO.DOC"), std::string::npos)
      << test::rd::shown(page);
  ASSERT_TRUE(runSteps(door, {{"Q", kMenuReady},
                              {"N", "Go to CD number: "},
                              {"2\r", kDirListReady},
                              {"M", kMenuReady},
                              {"Q", "\x1b[1;1f"}}));
  EXPECT_EQ(door.waitExit(RealDoor::kMarkerDeadlineMs), 0) << test::rd::shown(door.transcript());
}

}  // namespace
}  // namespace kestamor
