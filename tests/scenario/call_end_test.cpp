// The end of a real call on the real door, as the board sees it afterwards:
// however the caller leaves after a download (Q, a carrier drop right after
// it, a hang-up signal), DOOR.SYS holds the download counters and the minutes
// spent; and a shared file another program keeps locked holds the door up
// neither through a hang-up signal nor for good.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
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

// CD 1, directory 1, tag README.TXT, XModem-1K, no automatic log-off.
const std::vector<Step> kToTransfer = {{"", kMenuReady},
                                       {"1\r", kDirListReady},
                                       {"1\r", "README.TXT"},
                                       {"TA\r", "has been tagged!"},
                                       {"D", "[D]ownload Files"},
                                       {"D", "download protocol:"},
                                       {"X", "Auto Log Off (y/n)"},
                                       {"N", "Ready to Transmit!  "}};

// Whether line 19 is the minutes spent: a number (how many depends on how
// long the machine took, so any number will do).
bool isMinutes(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

class CallEnd : public test::rd::SampleCallTest {
 protected:
  std::string doorSysNow() const { return test::rd::readFile(start_ / "NODE1/DOOR.SYS"); }
};

TEST_F(CallEnd, EveryEndAfterADownloadHandsTheBoardItsCounters) {
  enum class End { quit, carrierDrop, sighup, sigterm };
  struct Case {
    const char* name;
    End end;
    // What ERROR.LOG and standard error say of the end: a caller's own end
    // is a normal one and says nothing; a signal is named.
    const char* told;
  } cases[] = {
      {"Q at the CD menu", End::quit, nullptr},
      {"carrier drop right after the download", End::carrierDrop, nullptr},
      {"SIGHUP", End::sighup, "The call was ended by SIGHUP"},
      {"SIGTERM", End::sigterm, "The call was ended by SIGTERM"},
  };
  const std::string readme = test::rd::readFile(start_ / "CDS/DISC1/001A/README.TXT");
  const std::string pristine = start_.string() + ".pristine";
  fs::copy(start_, pristine, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh start directory and line for each call.
    fs::remove_all(start_);
    fs::copy(pristine, start_, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    test::Pty line = test::openPty();
    ASSERT_FALSE(line.slave.empty());
    fs::remove(start_ / "dosdevices" / "com1");
    fs::create_symlink(line.slave, start_ / "dosdevices" / "com1");

    RealDoor door(start_.string(), line, {"1"});
    ASSERT_TRUE(door.started());
    ASSERT_TRUE(runSteps(door, kToTransfer));
    std::string file = door.receiveXmodem(door.transcript().size());
    ASSERT_EQ(file.substr(0, readme.size()), readme) << test::rd::shown(door.transcript());
    // The download is over and charged: the directory list is back.
    ASSERT_TRUE(door.waitFor(kDirListReady, RealDoor::kMarkerDeadlineMs, door.lastXmodemEnd()))
        << test::rd::shown(door.transcript());
    switch (c.end) {
      case End::quit:
        ASSERT_TRUE(runSteps(door, {{"M", kMenuReady}, {"Q", "\x1b[1;1f"}}));
        break;
      case End::carrierDrop: door.dropCarrier(); break;
      case End::sighup: ::kill(door.pid(), SIGHUP); break;
      case End::sigterm: ::kill(door.pid(), SIGTERM); break;
    }
    EXPECT_EQ(door.waitExit(RealDoor::kMarkerDeadlineMs), 0) << test::rd::shown(door.transcript());
    const std::string errorLog = test::rd::readFile(start_ / "HOME/ERROR.LOG");
    if (c.told) {
      EXPECT_NE(errorLog.find("SAMPLE CALLER had this error(s):"), std::string::npos) << errorLog;
      EXPECT_NE(errorLog.find(std::string("\r\n") + c.told + "\r\n"), std::string::npos) << errorLog;
      // Standard error is the sysop's terminal here, not the caller's line.
      EXPECT_TRUE(door.waitForOnConsole(c.told)) << test::rd::shown(door.consoleOutput());
      EXPECT_EQ(door.transcript().find(c.told), std::string::npos);
    } else {
      EXPECT_EQ(errorLog.find("The call was ended"), std::string::npos) << errorLog;
    }
    std::string now = doorSysNow();
    std::string minutes = test::rd::lineOf(now, 19);
    EXPECT_TRUE(isMinutes(minutes)) << minutes;
    // The sample caller had downloaded 40 files in all, 2 today and 900 K.
    std::map<int, std::string> want = {
        {19, minutes}, {29, "41"}, {47, "3"}, {49, std::to_string(900 + (readme.size() + 999) / 1000)}};
    EXPECT_EQ(now, test::rd::withLines(doorSys_, want));
    // Renamed into place: nothing left beside it.
    int files = 0;
    for (const auto& e : fs::directory_iterator(start_ / "NODE1")) files += e.is_regular_file();
    EXPECT_EQ(files, 1);
    test::rd::reapEnded();
  }
}

// Another program's lock on a file the door is about to read, held by a
// process of its own (as a board or a stuck node would hold it).
class LockHolder {
 public:
  explicit LockHolder(const fs::path& file) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      int fd = ::open(file.c_str(), O_RDWR);
      struct flock fl {};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      char ok = fd >= 0 && ::fcntl(fd, F_SETLK, &fl) == 0 ? 1 : 0;
      [[maybe_unused]] auto n = ::write(ready[1], &ok, 1);
      ::pause();  // held until killed
      ::_exit(0);
    }
    ::close(ready[1]);
    char ok = 0;
    held_ = pid_ > 0 && ::read(ready[0], &ok, 1) == 1 && ok == 1;
    ::close(ready[0]);
  }
  ~LockHolder() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  bool held() const { return held_; }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};

// Whether the process has a handler in place for SIGHUP (its start-up has
// got that far; before, the signal would simply kill it).
bool catchesSighup(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGHUP - 1)) & 1;
  return false;
}

TEST_F(CallEnd, AHangUpSignalEndsTheWaitForALockedDropFile) {
  // The board still holds DOOR.SYS when it starts the door: the door can get
  // no further than reading it.
  LockHolder board(start_ / "NODE1/DOOR.SYS");
  ASSERT_TRUE(board.held());
  RealDoor door(start_.string(), line_, {"1"});
  line_.master = -1;  // the harness owns it now
  ASSERT_TRUE(door.started());
  std::int64_t end = test::monoMs() + RealDoor::kMarkerDeadlineMs;
  while (!catchesSighup(door.pid()) && test::monoMs() < end) door.pump(1);
  ASSERT_TRUE(catchesSighup(door.pid()));
  ::kill(door.pid(), SIGHUP);
  EXPECT_EQ(door.waitExit(RealDoor::kMarkerDeadlineMs), 0) << "the door waited on for the lock";
  // Nothing of the call was read, so nothing is written back.
  EXPECT_EQ(doorSysNow(), doorSys_);
}

}  // namespace
}  // namespace kestamor
