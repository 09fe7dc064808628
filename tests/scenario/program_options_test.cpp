// --help and --version of the three programs, as a sysop types them in the
// door's start directory (a real one, with a DOOR.SYS a call would take) and
// in an empty folder: the text on standard output, exit code 0, and not one
// file made, changed or removed.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/door_fixture.h"
#include "support/processes.h"
#include "support/sample_start.h"

namespace kestamor {
namespace {

namespace fs = std::filesystem;

// Every file and link under dir with its bytes (or where it leads).
std::map<std::string, std::string> snapshot(const test::TempDir& dir) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(dir.path()); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = fs::relative(it->path(), dir.path()).string();
    if (name == "program.out") continue;  // the test's own capture
    if (it->is_symlink()) {
      out[name] = "-> " + fs::read_symlink(it->path()).string();
      it.disable_recursion_pending();
    } else if (it->is_regular_file()) {
      out[name] = dir.read(name);
    } else {
      out[name] = "<folder>";
    }
  }
  return out;
}

TEST(ProgramOptionsTest, HelpAndVersionAnswerOnStandardOutputAndTouchNothing) {
  struct Program {
    const char* name;
    const char* path;
    const char* usageStart;
  } programs[] = {
      {"kestamor", KESTAMOR_BINARY, "usage: kestamor [OPTION...] NODE[/PORT[/IRQ]]\n"},
      {"kestamor-catalog", KESTAMOR_CATALOG_BINARY, "usage: kestamor-catalog build N"},
      {"kestamor-spy", KESTAMOR_SPY_BINARY, "usage: kestamor-spy [NODE]\n"},
  };
  struct Words {
    std::vector<std::string> args;
    bool help;
  } words[] = {
      {{"--help"}, true},
      {{"-h"}, true},
      {{"--version"}, false},
      // After other words too, where a board's or a command's words stand.
      {{"1", "--help"}, true},
      {{"LOCAL", "--version"}, false},
  };
  for (bool sample : {true, false}) {
    test::TempDir dir;
    if (sample) test::copySampleStart(dir.path());
    const auto before = snapshot(dir);
    for (const Program& p : programs) {
      for (const Words& w : words) {
        std::string shown = std::string(p.name) + (sample ? " in the sample start directory" : " in an empty folder");
        for (const std::string& a : w.args) shown += " " + a;
        SCOPED_TRACE(shown);
        std::string command = "cd '" + dir.str() + "' && exec '" + p.path + "'";
        for (const std::string& a : w.args) command += " '" + a + "'";
        test::RunResult run = test::runProgram({"/bin/sh", "-c", command}, dir.path() / "program.out");
        EXPECT_EQ(run.status, 0) << run.out;
        if (w.help) {
          EXPECT_EQ(run.out.rfind(p.usageStart, 0), 0u) << run.out;
        } else {
          EXPECT_EQ(run.out, std::string(p.name) + " 1.0.0\n");
        }
        EXPECT_EQ(snapshot(dir), before);
      }
    }
  }
}

}  // namespace
}  // namespace kestamor
