// The built door in LOCAL mode on a real terminal (a tmux pane): the CD menu
// is drawn on the sysop's console and Q ends the door with exit code 0.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/door_fixture.h"
#include "support/processes.h"
#include "support/sample_start.h"

namespace kestamor {
namespace {

namespace fs = std::filesystem;
using test::waitUntil;

// Runs a private tmux server on a socket inside its own temporary directory, so that a tmux the
// user has open is left alone. The destructor's body runs before the members are destroyed, so
// kill-server still has the socket path and the config file to work with.
class Pane {
 public:
  Pane() {
    socket_ = (dir.path() / "sock").string();
    // With the status line off, all 25 rows of the window belong to the door; with it on, tmux
    // would take one. default-terminal is the TERM that programs in the pane start with.
    dir.write("tmux.conf", "set -g default-terminal screen-256color\nset -g status off\nset -g remain-on-exit off\n");
  }
  ~Pane() { tmux({"kill-server"}); }
  test::RunResult tmux(std::vector<std::string> args) {
    std::vector<std::string> argv = {"tmux", "-u", "-S", socket_, "-f", (dir.path() / "tmux.conf").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::runProgram(argv, dir.path() / "tmux.out");
  }
  std::string capture() { return tmux({"capture-pane", "-p", "-t", "door"}).out; }
  test::TempDir dir;

 private:
  std::string socket_;
};

TEST(LocalConsoleTest, LocalCallDrawsTheCdMenuOnTheConsole) {
  Pane pane;
  if (pane.tmux({"-V"}).status != 0) GTEST_SKIP() << "tmux is not installed";
  fs::path start = pane.dir.path() / "start";
  test::copySampleStart(start);
  std::string d = pane.dir.str();
  // The pane closes with its shell, so the exit code and stderr must outlive it in files. The code
  // goes to status.tmp first and mv renames it, so a test polling for status cannot read the file
  // before it is filled. LC_ALL and LC_CTYPE would override LANG, hence the unset.
  std::string script = "export LANG=C.UTF-8; unset LC_ALL LC_CTYPE; cd '" + start.string() + "' && '" +
                       KESTAMOR_BINARY + "' LOCAL 2> '" + d + "/stderr'; echo $? > '" + d + "/status.tmp'; mv '" +
                       d + "/status.tmp' '" + d + "/status'";
  ASSERT_EQ(pane.tmux({"new-session", "-d", "-s", "door", "-x", "80", "-y", "25", "/bin/sh", "-c", script}).status, 0);

  std::string screen;
  // Each poll replaces screen, so after a timeout the failure message shows the last one captured.
  bool drawn = waitUntil([&] {
    screen = pane.capture();
    return screen.find("Enter CD number: ▒ Then press ENTER") != std::string::npos;
  });
  ASSERT_TRUE(drawn) << screen << pane.dir.read("stderr");
  EXPECT_NE(screen.find("Please Select a CD to view"), std::string::npos);
  EXPECT_NE(screen.find("1. Sample Shareware Disc"), std::string::npos);
  EXPECT_NE(screen.find("╓───┤ Page 1 ├"), std::string::npos);
  EXPECT_NE(screen.find("█"), std::string::npos);
  EXPECT_NE(screen.find("Alt-[D]os"), std::string::npos);  // the status bar

  // No Enter follows: the menu must act on the single key.
  pane.tmux({"send-keys", "-t", "door", "q"});
  ASSERT_TRUE(waitUntil([&] { return pane.dir.exists("status"); })) << pane.capture();
  EXPECT_EQ(pane.dir.read("status"), "0\n");
}

// A local session at a terminal without a usable type would have no screen
// and no keys and sit until the idle limit: it is refused at once, with exit
// code 0 and the drop file left as the board wrote it.
TEST(LocalConsoleTest, LocalSessionWithoutATerminalTypeIsRefused) {
  // setTerm is shell code run ahead of the door; said is the text that both stderr and ERROR.LOG
  // must contain afterwards.
  struct Case {
    const char* what;
    const char* setTerm;
    const char* said;
  };
  for (const Case& c : {Case{"TERM unset", "unset TERM", "TERM is not set"},
                        Case{"TERM empty", "export TERM=", "TERM is not set"},
                        Case{"TERM dumb", "export TERM=dumb", "TERM is \"dumb\""}}) {
    SCOPED_TRACE(c.what);
    Pane pane;
    if (pane.tmux({"-V"}).status != 0) GTEST_SKIP() << "tmux is not installed";
    fs::path start = pane.dir.path() / "start";
    test::copySampleStart(start);
    const std::string doorSys = pane.dir.read("start/DOOR.SYS");
    std::string d = pane.dir.str();
    // setTerm has to run inside the pane's shell, because tmux puts its own TERM there, whatever
    // the test's environment holds.
    std::string script = std::string(c.setTerm) + "; cd '" + start.string() + "' && '" + KESTAMOR_BINARY +
                         "' LOCAL 2> '" + d + "/stderr'; echo $? > '" + d + "/status.tmp'; mv '" + d +
                         "/status.tmp' '" + d + "/status'";
    ASSERT_EQ(pane.tmux({"new-session", "-d", "-s", "door", "-x", "80", "-y", "25", "/bin/sh", "-c", script}).status,
              0);
    // No key is sent in this test: the door has to end by itself.
    ASSERT_TRUE(waitUntil([&] { return pane.dir.exists("status"); })) << pane.capture();
    EXPECT_EQ(pane.dir.read("status"), "0\n");
    const std::string said = pane.dir.read("stderr");
    EXPECT_NE(said.find(std::string("kestamor LOCAL: ") + c.said), std::string::npos) << said;
    EXPECT_NE(said.find("80x25"), std::string::npos) << said;
    EXPECT_EQ(pane.dir.read("start/DOOR.SYS"), doorSys);
    EXPECT_NE(pane.dir.read("start/HOME/ERROR.LOG").find(c.said), std::string::npos);
  }
}

}  // namespace
}  // namespace kestamor
