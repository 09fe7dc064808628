/*
 * Runs the door's start-up against small sets of configuration and drop files written into a
 * temporary directory, then checks what the door stored, which line it asked for and what it
 * logged. Most tests go through StartFixture, whose start() calls startDoor with an opener that
 * records its arguments and hands over the fixture's fake line; each test writes its files first,
 * as start-up reads them during that call. Two tests leave that opener out and let start-up reach
 * a device through a dosdevices link, one to a pty and one to a path that does not exist. The last
 * test runs the built program as a child process and looks at its output and exit status.
 */
#include "core/startup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "core/door.h"
#include "core/minute_tick.h"
#include "platform/line_test_util.h"
#include "support/door_fixture.h"

namespace kestamor {
namespace {

using namespace std::string_literals;
using test::DoorFixture;
using test::FakeLine;

// numbered(18, "U") gives U1 to U18, one to a line, so a file that was rewritten, cut or reordered
// no longer compares equal.
std::string numbered(int count, const std::string& prefix) {
  std::string out;
  for (int i = 1; i <= count; ++i) out += prefix + std::to_string(i) + "\r\n";
  return out;
}

std::string doorSys(const std::string& port, int minutes = 45) {
  std::string out;
  for (int n = 1; n <= 52; ++n) {
    std::string v = "L" + std::to_string(n);
    if (n == 1) v = port;
    if (n == 10) v = "JOHN CALLER";
    if (n == 19) v = std::to_string(minutes);
    out += v + "\r\n";
  }
  return out;
}

// CDKEST.CFG: header with the given home directory and FOSSIL mode, then CDs.
std::string cdkest(const std::string& home, int fossil = 0, const std::string& cds = "") {
  std::string h[15] = {"", "Kestamor", "", "", "", home, "", "1", "10", "", std::to_string(fossil), "", "0", "", "100"};
  std::string out;
  for (int n = 1; n <= 14; ++n) out += h[n] + "\r\n";
  return out + cds;
}

// The door's start directory, before start-up: no line opened yet.
struct StartFixture : DoorFixture {
  StartFixture() : DoorFixture(false) {}

  std::string home() const { return dir.str() + "/HOME"; }
  // A complete set for the command line "1": the first line of DOOR.CFG names the NODE1 folder,
  // and DOOR.SYS lies there. HOME is made as well, since ERROR.LOG goes into it once CDKEST.CFG
  // has been read.
  void remoteFiles(const std::string& port = "COM2:", int fossil = 0) {
    dir.write("DOOR.CFG", dir.str() + "/NODE1\r\n");
    dir.write("CDKEST.CFG", cdkest(home(), fossil, "CD one\r\nCD two\r\n"));
    dir.write("NODE1/DOOR.SYS", doorSys(port));
    std::filesystem::create_directories(dir.path() / "HOME");
  }
  // The ERROR.LOG of a start before the home directory is known.
  std::string rootLog() const {
    // The path is resolved by the door's own file system object, so the test reads the file the
    // door means by \ERROR.LOG. If there is no such file the result is an empty string.
    std::string p = door->fs.resolve("\\ERROR.LOG");
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // What the opener was last asked for. Port and interrupt start at -1 because 0 is a value
  // start-up really passes, so -1 still means that no call came.
  struct Opened {
    int calls = 0;
    int port = -1, irq = -1;
    bool fossil = false;
  } opened;
  bool failOpen = false;
  // The returned function holds a pointer to this fixture, so the fixture must outlive every use
  // of it.
  PortOpener opener() {
    return [this](const DosFs&, int port, int irq, bool fossil, std::string* error) -> std::unique_ptr<Line> {
      ++opened.calls;
      // The whole record is replaced, so the count raised just above is passed back in; without it
      // calls would fall back to 0.
      opened = {opened.calls, port, irq, fossil};
      // The text set here comes back as the tail of the failure line, after "Cannot open the line
      // of port 2: ".
      if (failOpen) {
        *error = "No such file or directory";
        return nullptr;
      }
      line->watch = -1;  // so the test sees the watch being set
      return takeLine();
    };
  }
  std::string failure;
  // True when the call ended inside startDoor, false when start-up came through and the door is
  // ready for use. The reason for an ending is left in failure.
  bool start(const std::string& commandLine, const DoorOptions& options = {}) {
    return runUntilEnd([&] { startDoor(*door, commandLine, &failure, opener(), options); });
  }
};

TEST(StartDoorTest, MissingConfigurationFilesEndTheDoorQuietly) {
  struct Case {
    const char* name;
    bool doorCfg;
    std::string text;
  } cases[] = {
      {"no DOOR.CFG", false, "File DOOR.CFG is missing"},
      {"no CDKEST.CFG", true, "File CDKEST.CFG is missing"},
  };
  // DOOR.SYS is in place in both cases, so a missing configuration file is what ends the door. The
  // checks then show that it stopped before opening a line, sending anything to the caller or
  // touching DOOR.SYS.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartFixture f;
    if (c.doorCfg) f.dir.write("DOOR.CFG", f.dir.str() + "/NODE1\r\n");
    f.dir.write("NODE1/DOOR.SYS", doorSys("COM1:"));
    std::string before = f.dir.read("NODE1/DOOR.SYS");
    EXPECT_TRUE(f.start("1"));
    EXPECT_EQ(f.failure, c.text);
    // The home directory is still unknown: the log is \ERROR.LOG.
    std::string log = f.rootLog();
    EXPECT_NE(log.find("\r\n" + c.text + "\r\n"), std::string::npos) << log;
    // The entry opens with a rule of 78 dashes; with CR and LF that makes the 80 characters
    // compared.
    EXPECT_EQ(log.substr(0, 80), std::string(78, '-') + "\r\n");
    EXPECT_EQ(f.opened.calls, 0);
    EXPECT_EQ(f.takeSent(), "");
    EXPECT_EQ(f.dir.read("NODE1/DOOR.SYS"), before);
  }
}

TEST(StartDoorTest, LocalStart) {
  StartFixture f;
  // This folder does not exist. The line must still be stored as drop directory 1, while a local
  // start takes its DOOR.SYS from elsewhere.
  f.dir.write("DOOR.CFG", "C:\\NOWHERE\r\n");
  f.dir.write("CDKEST.CFG", cdkest(f.home(), 0, "  First CD\r\nSecond CD\r\n"));
  f.dir.write("DOOR.SYS", doorSys("COM1:"));  // LOCAL reads the one in the start directory
  EXPECT_FALSE(f.start("local"));
  const Door& d = *f.door;
  EXPECT_TRUE(d.config.localRequested);
  EXPECT_TRUE(d.call.local);
  EXPECT_EQ(d.call.doorSysPath, "DOOR.SYS");
  EXPECT_EQ(d.config.dropDirs[1], "C:\\NOWHERE");
  EXPECT_EQ(d.config.homeDir, f.home());
  EXPECT_EQ(d.config.cdCount, 2);
  // The file has two blanks before this name; they are gone from the stored value.
  EXPECT_EQ(d.config.cdLines[1], "First CD");
  EXPECT_EQ(d.call.userName, "JOHN CALLER");
  // No line of the DOOR.SYS written above holds this figure, so start-up supplies it for a local
  // call.
  EXPECT_EQ(d.call.bytesAvailable, "99999000");
  EXPECT_EQ(d.call.errorLogFresh, 1);
  EXPECT_EQ(d.call.activityLogFresh, 1);
  EXPECT_EQ(d.call.errorCount, 0);
  EXPECT_EQ(f.opened.calls, 0);  // a local call never opens the line
  EXPECT_EQ(d.line(), nullptr);
  EXPECT_EQ(d.term.screen.cursorRow, 1);
  EXPECT_EQ(d.term.currentAttr(), 0x07);
  EXPECT_FALSE(f.dir.exists("HOME/ERROR.LOG"));
}

// The path is the chosen DOOR.CFG line followed by \DOOR.SYS. When the command line selects no
// line the folder part is empty, which leaves \DOOR.SYS in the root. LOCAL as the whole command
// line gives the bare name instead.
TEST(StartDoorTest, WhereDoorSysIsLookedFor) {
  struct Case {
    std::string commandLine, path;
  } cases[] = {
      {"1", "C:\\BBS\\NODE1\\DOOR.SYS"},
      {"2", "D:\\NODE2\\DOOR.SYS"},
      {"", "\\DOOR.SYS"},       // no node word: no DOOR.CFG line
      {"3", "\\DOOR.SYS"},      // beyond the last line read
      {"-1", "\\DOOR.SYS"},
      {"LOCAL", "DOOR.SYS"},
      {"LOCAL/1", "\\DOOR.SYS"},  // not LOCAL, and no number
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commandLine);
    StartFixture f;
    f.dir.write("DOOR.CFG", "  C:\\BBS\\NODE1\r\nD:\\NODE2\r\n");
    f.dir.write("CDKEST.CFG", cdkest(f.home()));
    std::filesystem::create_directories(f.dir.path() / "HOME");
    f.start(c.commandLine);  // no DOOR.SYS anywhere: the door ends there
    EXPECT_EQ(f.door->call.doorSysPath, c.path);
    // "File " has 5 characters and " is missing. " has 13, hence the 18 added to the length of the
    // path. Whatever follows that prefix is not compared.
    EXPECT_EQ(f.failure.substr(0, c.path.size() + 18), "File " + c.path + " is missing. ");
  }
}

TEST(StartDoorTest, LocalReadsUserInfoFromTheRootOfTheCurrentDrive) {
  StartFixture f;
  f.dir.write("DOOR.CFG", "C:\\NODE1\r\n");
  f.dir.write("CDKEST.CFG", cdkest(f.home()));
  f.dir.write("DOOR.SYS", doorSys("COM1:"));
  f.dir.write("USERINFO.DAT", "FIRST\r\n");
  f.dir.write("NODE1/USERINFO.DAT", "NODE ONE\r\n");
  EXPECT_FALSE(f.start("LOCAL"));
  EXPECT_EQ(f.door->call.userInfoLines[1], "FIRST");
}

TEST(StartDoorTest, RemoteStartOpensTheLineWithTheWatchOn) {
  StartFixture f;
  f.remoteFiles("COM2:");
  // Noted before the start, because the opener then gives the line away to the door. The same
  // address must come back from door->line().
  FakeLine* line = f.line;
  EXPECT_FALSE(f.start("1"));
  EXPECT_FALSE(f.door->call.local);
  EXPECT_EQ(f.door->call.doorSysPath, f.dir.str() + "/NODE1\\DOOR.SYS");
  EXPECT_EQ(f.opened.calls, 1);
  EXPECT_EQ(f.opened.port, 2);
  EXPECT_EQ(f.opened.irq, 0);
  EXPECT_EQ(f.door->line(), line);
  EXPECT_EQ(line->watch, 2);
  EXPECT_EQ(f.takeSent(), "");  // start-up itself draws nothing on the caller's side
  // A byte sent through the terminal now reaches the fake line, which shows that the two were
  // joined and that the empty result above was not due to a dead connection.
  f.door->term.send("x");
  EXPECT_EQ(f.takeSent(), "x");
}

// The command line reads node/port/interrupt, so "1/1000/5" is node 1, base address 1000,
// interrupt 5. A port given there wins over PCBOARD.DAT, which wins over the digit in DOOR.SYS. An
// interrupt of 0 is passed on when none was given. In mode 2 the FOSSIL cases need both the port
// in use and the DOOR.SYS port to be 2: forcing 3 over 2, or 2 over 3, turns it off. In mode 3
// port 4 uses it and a base address does not.
TEST(StartDoorTest, PortInterruptLineAndFossil) {
  struct Case {
    const char* name;
    std::string commandLine, portName;
    int fossilMode;
    std::string pcboard;  // PCBOARD.DAT, or none
    int port, irq;
    bool fossil;
  } cases[] = {
      {"the DOOR.SYS digit", "1", "COM2:", 0, "", 2, 0, false},
      {"FOSSIL always", "1", "COM4:", 1, "", 4, 0, true},
      {"mode 2, port 2", "1", "COM2:", 2, "", 2, 0, true},
      {"mode 2, port 3 forced by the command line", "1/3", "COM2:", 2, "", 3, 0, false},
      {"mode 2, port 2 forced but DOOR.SYS says 3", "1/2", "COM3:", 2, "", 2, 0, false},
      {"mode 3, port 4", "1", "COM4:", 3, "", 4, 0, true},
      {"mode 3, base address", "1/1000/5", "COM1:", 3, "", 1000, 5, false},
      {"command line port with its usual line", "1/2", "COM1:", 0, "", 2, 0, false},
      {"PCBOARD.DAT base address", "1", "COM3:", 0, "pcb", 1000, 5, false},
      {"the command line wins over PCBOARD.DAT", "1/2/3", "COM3:", 0, "pcb", 2, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartFixture f;
    f.remoteFiles(c.portName, c.fossilMode);
    if (!c.pcboard.empty()) {
      std::string items;
      for (int n = 1; n <= 160; ++n)
        items += (n == 52 ? "COM3" : n == 159 ? "5" : n == 160 ? "3E8" : std::to_string(n)) + "\r\n"s;
      f.dir.write("PCBOARD.DAT", items);
    }
    EXPECT_FALSE(f.start(c.commandLine));
    EXPECT_EQ(f.opened.port, c.port);
    EXPECT_EQ(f.opened.irq, c.irq);
    EXPECT_EQ(f.opened.fossil, c.fossil);
    EXPECT_EQ(f.line->watch, 2);
  }
}

TEST(StartDoorTest, PortZeroOpensNoLine) {
  StartFixture f;
  f.remoteFiles("COM1:");
  EXPECT_FALSE(f.start("1/0"));
  // The opener is still asked, with port 0; had it not been called, the record would hold -1.
  EXPECT_EQ(f.opened.port, 0);
  EXPECT_EQ(f.line->watch, -1);  // no carrier watch on port 0
}

TEST(StartDoorTest, ALineThatCannotBeOpenedEndsTheCallAndKeepsTheDropFiles) {
  StartFixture f;
  f.remoteFiles("COM2:");
  // Neither drop file may change when the open fails, so both are compared with their first
  // contents below.
  f.dir.write("NODE1/USERINFO.DAT", numbered(18, "U"));
  std::string doorSysBefore = f.dir.read("NODE1/DOOR.SYS");
  f.failOpen = true;
  EXPECT_TRUE(f.start("1"));
  EXPECT_EQ(f.failure, "Cannot open the line of port 2: No such file or directory");
  std::string log = f.dir.read("HOME/ERROR.LOG");
  // The heading carries the caller's name, so DOOR.SYS had already been read when the line failed.
  EXPECT_NE(log.find("JOHN CALLER had this error(s):"), std::string::npos) << log;
  EXPECT_NE(log.find("\r\n" + f.failure + "\r\n"), std::string::npos) << log;
  EXPECT_EQ(f.dir.read("NODE1/DOOR.SYS"), doorSysBefore);
  EXPECT_EQ(f.dir.read("NODE1/USERINFO.DAT"), numbered(18, "U"));
  // The flag must be down at the end although the caller's name was taken from the file.
  EXPECT_FALSE(f.door->call.doorSysRead);
}

TEST(StartDoorTest, OddConfigurationFiles) {
  const std::string longLine(100000, 'A');
  struct Case {
    const char* name;
    std::string lineEnd;       // of the CDKEST.CFG header
    std::string doorCfg;
    std::string dropDir2;      // DOOR.CFG line 2 as stored
    std::string cdkestCds;     // after the header
    int cdCount;
    std::string cd2;
  } cases[] = {
      {"CR LF", "\r\n", "ONE\r\nTWO\r\n", "TWO", "A\r\nB\r\n", 2, "B"},
      {"CR only", "\r", "ONE\rTWO\r", "TWO", "A\rB\r", 2, "B"},
      {"LF only", "\n", "ONE\nTWO\n", "TWO", "A\nB\n", 2, "B"},
      {"no final line end", "\r\n", "ONE\r\nTWO", "TWO", "A\r\nB", 2, "B"},
      {"NUL bytes cut the value", "\r\n", "ONE\r\nTWO\0\xFF\x01 junk\r\n"s, "TWO", "A\r\nB\0\x01\r\nC\r\n"s, 3,
       "B\0\x01"s},
      {"other binary bytes are kept", "\r\n", "ONE\r\n\x01\xB1TWO\x7F\r\n", "\x01\xB1TWO\x7F", "A\r\n\x1B[2J\r\n", 2,
       "\x1B[2J"},
      {"a 100,000-byte line keeps its first 32767 bytes", "\r\n", "ONE\r\n" + longLine + "\r\nTHREE\r\n",
       std::string(32767, 'A'), "A\r\n" + longLine + "\r\nC\r\n", 3, std::string(32767, 'A')},
      {"an empty DOOR.CFG", "\r\n", "", "", "", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartFixture f;
    f.dir.write("DOOR.CFG", c.doorCfg);
    std::string cfg;
    // cdkest() writes CR LF, so the CR is dropped and each LF becomes the line end of the case.
    // Header and CD list then end their lines the same way.
    for (char ch : cdkest(f.home()))
      if (ch != '\r') cfg += ch == '\n' ? c.lineEnd : std::string(1, ch);
    cfg += c.cdkestCds;
    f.dir.write("CDKEST.CFG", cfg);
    f.dir.write("DOOR.SYS", doorSys("COM0:"));
    EXPECT_FALSE(f.start("LOCAL"));
    EXPECT_EQ(f.door->config.dropDirs[2], c.dropDir2);
    // An empty DOOR.CFG has no first line to compare.
    if (!c.doorCfg.empty()) {
      EXPECT_EQ(f.door->config.dropDirs[1], "ONE");
    }
    EXPECT_EQ(f.door->config.homeDir, f.home());
    EXPECT_EQ(f.door->config.cdCount, c.cdCount);
    EXPECT_EQ(f.door->config.cdLines[2], c.cd2);
    EXPECT_EQ(f.door->call.errorCount, 0);
  }
}

// An idle limit that would end every call at its first minute tick is
// replaced by ten minutes, and the sysop is told once.
TEST(StartDoorTest, NoIdleLimitMeansTenMinutes) {
  struct Case {
    const char* name;
    std::string line8;
    int headerLines;
    int limit;
    std::string told;  // the start of the log line, "" for none
  } cases[] = {
      {"ten", "10", 14, 10, ""},
      {"two", "2", 14, 2, ""},
      {"zero", "0", 14, 10, "CDKEST.CFG line 8 gives no idle limit (0)"},
      {"empty", "", 14, 10, "CDKEST.CFG line 8 gives no idle limit (0)"},
      {"negative", "-3", 14, 10, "CDKEST.CFG line 8 gives no idle limit (-3)"},
      {"a file that ends before line 8", "5", 6, 10, "CDKEST.CFG line 8 gives no idle limit (0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartFixture f;
    f.remoteFiles();
    std::string cfg;
    std::string h[15] = {"", "Kestamor", "", "", "", f.home(), "", "1", c.line8, "", "0", "", "0", "", "100"};
    for (int n = 1; n <= c.headerLines; ++n) cfg += h[n] + "\r\n";
    // Replaces the CDKEST.CFG that remoteFiles() wrote, so this must come after it.
    f.dir.write("CDKEST.CFG", cfg);
    EXPECT_FALSE(f.start("1"));
    EXPECT_EQ(f.door->config.idleLimit, c.limit);
    std::string log = f.dir.read("HOME/ERROR.LOG");
    if (c.told.empty()) {
      EXPECT_EQ(log, "");
    } else {
      // One line, under the caller's heading.
      EXPECT_NE(log.find("JOHN CALLER had this error(s):"), std::string::npos) << log;
      EXPECT_NE(log.find("\r\n" + c.told + ", which would end every call at its first minute: 10 minutes are used\r\n"),
                std::string::npos)
          << log;
      // The notice is logged without being counted as an error of the call.
      EXPECT_EQ(f.door->call.errorCount, 0);
    }
    // The first tick does not end the call.
    EXPECT_FALSE(f.runUntilEnd([&] { minuteTick(*f.door); }));
  }
}

// An option or environment value the door cannot read is found before any
// drop file is: it is logged under the heading of the call it belongs to,
// and still logged when the drop file then ends the door.
TEST(StartDoorTest, OptionProblemsAreLoggedUnderTheCallersHeading) {
  // The line ends on both sides make the search match a whole log line, not a part of a longer
  // one.
  const std::string problem = "\r\nUnknown option --utf-8 on the command line: ignored\r\n";
  DoorOptions options;
  options.problems = {"Unknown option --utf-8 on the command line: ignored"};

  StartFixture f;
  f.remoteFiles();
  f.start("1", options);
  std::string log = f.dir.read("HOME/ERROR.LOG");
  // A heading with an empty name would mean that the problem was logged before DOOR.SYS had given
  // the caller's name.
  EXPECT_EQ(log.find("\r\n had this error(s):"), std::string::npos) << "a heading without a name: " << log;
  const std::size_t heading = log.find("\r\nJOHN CALLER had this error(s):");
  ASSERT_NE(heading, std::string::npos) << log;
  // The search begins at the heading, so a problem line that stood above it would not count.
  EXPECT_NE(log.find(problem, heading), std::string::npos) << log;

  // The same start without DOOR.SYS: the caller's name never becomes known and the door ends, yet
  // the problem must still be in the log, below the line that tells why it ended.
  StartFixture missing;
  missing.remoteFiles();
  std::filesystem::remove(missing.dir.path() / "NODE1/DOOR.SYS");
  EXPECT_TRUE(missing.start("1", options));
  log = missing.dir.read("HOME/ERROR.LOG");
  const std::size_t ended = log.find("\\DOOR.SYS is missing. ");
  ASSERT_NE(ended, std::string::npos) << log;
  EXPECT_NE(log.find(problem, ended), std::string::npos) << log;
}

TEST(StartDoorTest, TheRealLineOnAPty) {
  StartFixture f;
  f.remoteFiles("COM2:");
  test::Pty pty = test::openPty();
  ASSERT_FALSE(pty.slave.empty());
  std::filesystem::create_directories(f.dir.path() / "dosdevices");
  // DOOR.SYS says COM2:, so the door looks for port 2 under dosdevices/com2, and the link leads it
  // to the terminal side of the pty. The test reads the other side as the caller would.
  std::filesystem::create_symlink(pty.slave, f.dir.path() / "dosdevices" / "com2");
  std::string failure;
  // No opener is passed, so startDoor uses its default one and opens the device itself.
  bool ended = f.runUntilEnd([&] { startDoor(*f.door, "1", &failure); });
  ASSERT_FALSE(ended) << failure;
  ASSERT_NE(f.door->line(), nullptr);
  f.door->term.send("\x1b[1;1fHello");
  std::string got;
  std::int64_t deadline = test::monoMs() + test::kDeadlineMs;
  while (got.size() < 9 && test::monoMs() < deadline) {
    pollfd p{pty.master, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(deadline - test::monoMs())) <= 0) break;
    char buf[64];
    ssize_t n = ::read(pty.master, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(got, "\x1b[1;1fHello");
  f.door->line()->closePort();
  ::close(pty.master);
}

TEST(StartDoorTest, ADeviceThatIsNotThereEndsTheCallWithAClearLine) {
  StartFixture f;
  f.remoteFiles("COM2:");
  std::filesystem::create_directories(f.dir.path() / "dosdevices");
  // The link is there but its target is not, so the failure comes from opening the device.
  std::filesystem::create_symlink(f.dir.path() / "no-such-tty", f.dir.path() / "dosdevices" / "com2");
  std::string failure;
  EXPECT_TRUE(f.runUntilEnd([&] { startDoor(*f.door, "1", &failure); }));
  EXPECT_EQ(failure.rfind("Cannot open the line of port 2: ", 0), 0u) << failure;
  // Something must follow the prefix: the reason for the failure. Its wording is left open.
  EXPECT_GT(failure.size(), std::string("Cannot open the line of port 2: ").size());
  EXPECT_NE(f.dir.read("HOME/ERROR.LOG").find(failure + "\r\n"), std::string::npos);
  EXPECT_EQ(f.door->line(), nullptr);
}

// Runs fn in a child process that cannot read files denied to others (root
// gives up its rights for it); true when the child ended normally with 0.
template <class Fn>
bool inUnprivilegedChild(Fn fn) {
  // The child works on a copy of the test's memory, so a failed EXPECT in it would not reach the
  // parent. For that reason fn reports by its return value, which becomes the exit status. Leaving
  // through _exit runs no destructors, so the parent's temporary directory is not removed by the
  // child.
  pid_t pid = ::fork();
  if (pid == 0) {
    // The group is changed first, because a process that has given up root may no longer change
    // it. Status 3 stands for a failure here, and the caller's function below leaves that number
    // free.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    ::_exit(fn());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(StartDoorTest, AnUnreadableDoorCfgIsLoggedAndTheDoorGoesOn) {
  StartFixture f;
  f.dir.write("DOOR.CFG", "ONE\r\n");
  f.dir.write("CDKEST.CFG", cdkest(f.home()));
  f.dir.write("DOOR.SYS", doorSys("COM0:"));
  std::filesystem::create_directories(f.dir.path() / "HOME");
  // The child may run as another user, who has to enter these directories and create log files in
  // them; the two files below have to be readable for it too. DOOR.CFG alone is closed, with mode
  // 0.
  for (const char* p : {"", "/HOME"}) ::chmod((f.dir.str() + p).c_str(), 0777);
  for (const char* p : {"/CDKEST.CFG", "/DOOR.SYS"}) ::chmod((f.dir.str() + p).c_str(), 0644);
  ::chmod((f.dir.str() + "/DOOR.CFG").c_str(), 0);
  // The door's state is checked inside the child, since its changes are lost to the parent. The
  // log is a file, so the parent can read it afterwards. Each return value names the check that
  // failed.
  bool ok = inUnprivilegedChild([&] {
    if (f.start("LOCAL")) return 1;  // the door must not end
    if (f.door->config.dropDirs[1] != "") return 2;
    if (f.door->config.homeDir != f.home() || !f.door->call.local) return 4;
    return f.door->call.errorCount == 1 ? 0 : 5;
  });
  EXPECT_TRUE(ok);
  // DOOR.CFG is read before CDKEST.CFG has given the home directory, so this error is in the root
  // log and not in HOME.
  std::string log = f.rootLog();
  EXPECT_NE(log.find("\r\nFile DOOR.CFG cannot be read: Permission denied\r\n"), std::string::npos) << log;
}

// Runs the built door in dir with args; its exit status and everything it
// wrote on standard output and standard error.
struct DoorRun {
  // Stays -1 when the program was killed, ended by a signal or could not be started for want of a
  // pipe.
  int status = -1;
  std::string output;
};
// Reads the child's output until it closes, then waits for the child to exit. Both waits share one
// deadline of 30 seconds, so a door that hangs fails the test instead of blocking it.
DoorRun runDoor(const std::string& dir, std::vector<std::string> args) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipeFds[1], 1);
    ::dup2(pipeFds[1], 2);
    // Standard input gives end of file at once, so the run does not depend on the terminal the
    // tests were started from.
    int devNull = ::open("/dev/null", O_RDONLY);
    ::dup2(devNull, 0);
    ::close(pipeFds[0]);
    // 126 here and 127 after a failed exec both differ from the 0 the test expects, so a door that
    // did not run cannot pass for one that ended well.
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    // execv wants pointers to non-const characters but does not write through them. The pointers
    // added next lead into args, which lives until the exec, and the list must end with a null
    // pointer.
    std::vector<char*> argv{const_cast<char*>(KESTAMOR_BINARY)};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(KESTAMOR_BINARY, argv.data());
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  DoorRun run;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    if (left <= 0) break;
    pollfd p{pipeFds[0], POLLIN, 0};
    if (::poll(&p, 1, left) <= 0) break;
    char buf[4096];
    ssize_t n = ::read(pipeFds[0], buf, sizeof buf);
    // A read of 0 means that no process holds the writing end any more. This can come about
    // because the parent closed its own copy after the fork; otherwise the loop would run to the
    // deadline.
    if (n <= 0) break;
    run.output.append(buf, static_cast<std::size_t>(n));
  }
  ::close(pipeFds[0]);
  // The output is closed; the door must be gone by the same deadline.
  int status = 0;
  // waitpid has no time limit. A pidfd becomes readable when the process ends, so poll can wait
  // for that with the time that is left.
  int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
  pollfd p{pidFd, POLLIN, 0};
  bool exited = pidFd >= 0 && left > 0 && ::poll(&p, 1, static_cast<int>(left)) == 1;
  if (pidFd >= 0) ::close(pidFd);
  if (!exited) ::kill(pid, SIGKILL);  // still running after the deadline: a hang
  ::waitpid(pid, &status, 0);
  // A child killed above keeps the status -1. It has been reaped by waitpid in either case, so no
  // zombie is left behind.
  if (exited) run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(KestamorBinaryTest, WithoutDoorCfgItSaysSoAndExitsZero) {
  test::TempDir dir;
  // Drive C is this directory, so \ERROR.LOG stays inside it.
  std::filesystem::create_directories(dir.path() / "dosdevices");
  std::filesystem::create_directory_symlink(dir.path(), dir.path() / "dosdevices" / "c:");
  // No word, LOCAL and a node number all end the same way, because DOOR.CFG is missed before the
  // kind of call matters.
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"LOCAL"}, {"1"}}) {
    DoorRun run = runDoor(dir.str(), args);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.output.find("File DOOR.CFG is missing"), std::string::npos) << run.output;
  }
}

}  // namespace
}  // namespace kestamor
