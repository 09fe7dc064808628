// Eight nodes of one board at once: eight real doors on one start directory
// and one home directory, each on its own pty (COM1 to COM8), each caller
// browsing, tagging two files and downloading them by XModem-1K at the same
// time. Afterwards: every log line whole and every node's lines there, each
// node's DOOR.SYS rewritten with its own values, each node's copies made and
// cleared in its own work directory, each caller given its own files.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "scenario/real_door_harness.h"
#include "support/door_fixture.h"

namespace kestamor {
namespace {

namespace fs = std::filesystem;
using test::RealDoor;

constexpr int kNodes = 8;
using test::rd::kMenuReady;
const std::string kDirPromptReady = "[F]ind\x1b[23;27f";

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) {
      lines.push_back(text.substr(pos) + "<no CR LF>");
      break;
    }
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return lines;
}

std::string withLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

// The board's DOOR.SYS for node n: the sample one with the node's port,
// number and caller.
std::string doorSysFor(const std::string& sample, int n) {
  std::vector<std::string> lines = linesOf(sample);
  lines[0] = "COM" + std::to_string(n) + ":";
  lines[3] = std::to_string(n);
  lines[9] = "CALLER " + std::to_string(n);
  lines[46] = std::to_string(100 * n);  // downloads so far (line 47)
  return withLines(lines);
}

// Whether line has the shape of pattern: "#" stands for a digit, "N" for a
// node number 1 to 8, a final "*" for anything at all.
bool shaped(const std::string& line, const std::string& pattern) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '*' && i + 1 == pattern.size()) return true;
    if (i >= line.size()) return false;
    char c = line[i];
    if (pattern[i] == '#' ? !(c >= '0' && c <= '9') : pattern[i] == 'N' ? !(c >= '1' && c <= '8') : c != pattern[i])
      return false;
  }
  return line.size() == pattern.size();
}

// The node named by a line of that shape, or 0.
int nodeOf(const std::string& line, const std::string& pattern) {
  return shaped(line, pattern) ? line[pattern.find('N')] - '0' : 0;
}

// What one caller does; the first failure, if any.
struct Caller {
  int node = 0;
  std::unique_ptr<RealDoor> door;
  std::string failure;
  std::vector<std::string> received;
  int exitStatus = -2;

  void fail(const std::string& what) {
    if (failure.empty()) failure = "node " + std::to_string(node) + ": " + what + "\n" + test::rd::shown(door->transcript());
  }
  bool step(const std::string& keys, const std::string& marker) {
    std::size_t from = door->transcript().size();
    if (!door->type(keys)) {
      fail("cannot type \"" + keys + "\"");
      return false;
    }
    if (!door->waitFor(marker, RealDoor::kMarkerDeadlineMs, from)) {
      fail("no \"" + marker + "\" after \"" + keys + "\"");
      return false;
    }
    return true;
  }
  void run() {
    bool ok = step("", kMenuReady) && step("1\r", kDirPromptReady) && step("1\r", "README.TXT") &&
              step("TA\r", "has been tagged!") && step("TC\r", "has been tagged!") && step("D", "[D]ownload Files") &&
              step("D", "download protocol:") && step("X", "Auto Log Off (y/n)") && step("N", "Ready to Transmit!  ");
    if (!ok) return;
    std::size_t from = door->transcript().size();
    for (int file = 0; file < 2; ++file) {
      received.push_back(door->receiveXmodem(from));
      from = door->lastXmodemEnd();
    }
    // Back at the directory list once the batch is settled, then out.
    if (!door->waitFor(kDirPromptReady, RealDoor::kMarkerDeadlineMs, from)) return fail("no directory list after the batch");
    if (!step("Q", kMenuReady)) return;
    if (!door->type("Q")) return fail("cannot type Q at the menu");
    exitStatus = door->waitExit(RealDoor::kMarkerDeadlineMs);
  }
};

TEST(ManyNodesTest, EightCallersBrowseTagAndDownloadAtOnce) {
  test::rd::becomeSubreaper();
  test::TempDir dir;
  const fs::path start = dir.path() / "start";
  std::vector<test::Pty> ptys(kNodes + 1);
  ptys[1] = test::openPty();
  ASSERT_FALSE(ptys[1].slave.empty());
  test::rd::sampleStart(start, ptys[1].slave);
  const std::string sampleDoorSys = test::rd::readFile(start / "NODE1/DOOR.SYS");
  std::string doorCfg;
  std::vector<std::string> doorSys(kNodes + 1);
  for (int n = 1; n <= kNodes; ++n) {
    if (n > 1) {
      ptys[n] = test::openPty();
      ASSERT_FALSE(ptys[n].slave.empty());
      fs::remove(start / "dosdevices" / ("com" + std::to_string(n)));
      fs::create_symlink(ptys[n].slave, start / "dosdevices" / ("com" + std::to_string(n)));
    }
    doorCfg += "C:\\NODE" + std::to_string(n) + "\r\n";
    doorSys[n] = doorSysFor(sampleDoorSys, n);
    test::rd::writeFile(start / ("NODE" + std::to_string(n)) / "DOOR.SYS", doorSys[n]);
  }
  test::rd::writeFile(start / "DOOR.CFG", doorCfg);

  std::vector<Caller> callers(kNodes + 1);
  for (int n = 1; n <= kNodes; ++n) {
    callers[n].node = n;
    callers[n].door = std::make_unique<RealDoor>(start.string(), ptys[n], std::vector<std::string>{std::to_string(n)});
    ASSERT_TRUE(callers[n].door->started());
  }
  std::vector<std::thread> threads;
  for (int n = 1; n <= kNodes; ++n) threads.emplace_back([&callers, n] { callers[n].run(); });
  for (auto& t : threads) t.join();

  const std::string readme = test::rd::readFile(start / "CDS/DISC1/001A/README.TXT");
  const std::string licence = test::rd::readFile(start / "CDS/DISC1/001A/LICENSE.TXT");
  for (int n = 1; n <= kNodes; ++n) {
    const Caller& c = callers[n];
    SCOPED_TRACE("node " + std::to_string(n));
    EXPECT_EQ(c.failure, "");
    EXPECT_EQ(c.exitStatus, 0);
    // Each caller gets the disc's own files, whatever the others fetch.
    ASSERT_EQ(c.received.size(), 2u);
    EXPECT_EQ(c.received[0].substr(0, readme.size()), readme);
    EXPECT_EQ(c.received[1].substr(0, licence.size()), licence);

    // DOOR.SYS: this node's own values, two more downloads, nothing else
    // of another node's.
    std::vector<std::string> was = linesOf(doorSys[n]);
    std::vector<std::string> now = linesOf(test::rd::readFile(start / ("NODE" + std::to_string(n)) / "DOOR.SYS"));
    ASSERT_EQ(now.size(), 52u);
    EXPECT_EQ(now[0], "COM" + std::to_string(n) + ":");
    EXPECT_EQ(now[3], std::to_string(n));
    EXPECT_EQ(now[9], "CALLER " + std::to_string(n));
    EXPECT_EQ(now[46], std::to_string(100 * n + 2));
    for (std::size_t i : {1, 2, 4, 10, 14, 19, 34})
      EXPECT_EQ(now[i], was[i]) << "line " << i + 1;

    // The node's copies were made in its own work directory and are gone.
    fs::path work = start / "HOME" / ("WORK" + std::to_string(n));
    EXPECT_TRUE(fs::is_directory(work));
    if (fs::is_directory(work)) {
      EXPECT_TRUE(fs::is_empty(work)) << work;
    }
  }

  // The activity log: one file, every line whole and of a known shape, and
  // every node's lines there once.
  std::vector<fs::path> logs;
  for (const auto& e : fs::directory_iterator(start / "HOME")) {
    std::string name = e.path().filename().string();
    for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (name == "ACTIVITY.LOG") logs.push_back(e.path());
  }
  ASSERT_EQ(logs.size(), 1u) << "the nodes' entries went to more than one activity log";
  const std::string log = test::rd::readFile(logs[0]);
  ASSERT_TRUE(log.size() >= 2 && log.compare(log.size() - 2, 2, "\r\n") == 0) << "the log ends inside a line";
  const std::string kTagHead = "CALLER N tagged the file(s):  On ##-##-####";
  const std::string kDownloadHead = "CALLER N downloaded files:";
  const std::vector<std::string> shapes = {std::string(78, '-'), kTagHead, "Time = ##:##:##  Tagged = D:\\001A\\*",
                                           kDownloadHead, "Time = ##:##:##    Date = ##-##-####", "D:\\001A\\*"};
  std::vector<int> tagHeads(kNodes + 1), downloads(kNodes + 1);
  int tagged = 0, listed = 0;
  for (const std::string& line : linesOf(log)) {
    bool known = false;
    for (const std::string& shape : shapes) known = known || shaped(line, shape);
    EXPECT_TRUE(known) << "a mixed or broken line: \"" << line << "\"";
    if (int n = nodeOf(line, kTagHead)) ++tagHeads[n];
    if (int n = nodeOf(line, kDownloadHead)) ++downloads[n];
    if (shaped(line, shapes[2])) ++tagged;
    if (shaped(line, shapes[5])) ++listed;
  }
  for (int n = 1; n <= kNodes; ++n) {
    EXPECT_EQ(tagHeads[n], 1) << "node " << n;
    EXPECT_EQ(downloads[n], 1) << "node " << n;
  }
  EXPECT_EQ(tagged, 2 * kNodes);
  EXPECT_EQ(listed, 2 * kNodes);

  test::rd::reapEnded();
  for (const auto& [pid, cmd] : test::rd::children()) ADD_FAILURE() << "left running: " << pid << " " << cmd;
}

}  // namespace
}  // namespace kestamor
