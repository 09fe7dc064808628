// One door per node, with the real door: a door started for a node on which
// the door of an ended call still runs ends that one and serves its caller;
// the older door gives nothing back into the newer call's drop file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "scenario/real_door_harness.h"

namespace kestamor {
namespace {

namespace fs = std::filesystem;
using test::RealDoor;

TEST(NodeTakeOverTest, ANewDoorOnTheNodeEndsTheOlderOneAndGoesOn) {
  test::TempDir dir;
  const fs::path start = dir.path() / "start";
  test::Pty firstLine = test::openPty();
  ASSERT_FALSE(firstLine.slave.empty());
  test::rd::sampleStart(start, firstLine.slave);
  // The older door has a terminal of its own (no monitor socket).
  RealDoor older(start.string(), std::move(firstLine), {"1"});
  ASSERT_TRUE(older.started());
  ASSERT_TRUE(older.waitFor("Enter CD number")) << test::rd::shown(older.transcript());
  const pid_t olderPid = older.pid();

  // The board ended that call (its hang-up missed the door) and starts the
  // next one on node 1: a new DOOR.SYS, another caller, another line.
  const fs::path doorSysPath = start / "NODE1" / "DOOR.SYS";
  std::string doorSys = test::rd::withLines(test::rd::readFile(doorSysPath), {{10, "SECOND CALLER"}});
  fs::remove(doorSysPath);
  {
    std::ofstream out(doorSysPath, std::ios::binary);
    out << doorSys;
  }
  test::Pty secondLine = test::openPty();
  ASSERT_FALSE(secondLine.slave.empty());
  fs::remove(start / "dosdevices" / "com1");
  fs::create_symlink(secondLine.slave, start / "dosdevices" / "com1");
  RealDoor newer(start.string(), std::move(secondLine), {"1"}, true);
  ASSERT_TRUE(newer.started());

  EXPECT_EQ(older.waitExit(), 0) << "the older door ends by its hang-up, with the door's exit code";
  ASSERT_TRUE(newer.waitFor("Enter CD number")) << test::rd::shown(newer.transcript());
  EXPECT_EQ(older.transcript().find("+++"), std::string::npos) << "no modem on a pty";
  std::string log = test::rd::readFile(start / "HOME" / "ERROR.LOG");
  EXPECT_NE(log.find("Node 1: the door of an earlier call (process " + std::to_string(olderPid) +
                     ") was still running on it; it was hung up"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("NODE1\\DOOR.SYS was written anew by the board after this call read it (a newer call on the "
                     "node): nothing is written back to it"),
            std::string::npos)
      << log;
  EXPECT_EQ(test::rd::readFile(doorSysPath), doorSys) << "the newer call's drop file is left as the board wrote it";

  // The newer door serves its caller, and gives its own call back.
  std::size_t mark = newer.transcript().size();
  newer.type("1\r");
  EXPECT_TRUE(newer.waitFor("Enter directory number", RealDoor::kMarkerDeadlineMs, mark));
  newer.dropCarrier();
  EXPECT_EQ(newer.waitExit(), 0);
  std::string after = test::rd::readFile(doorSysPath);
  EXPECT_EQ(test::rd::lineOf(after, 10), "SECOND CALLER");
  EXPECT_NE(after, doorSys) << "written back by the door of its call";
}

}  // namespace
}  // namespace kestamor
