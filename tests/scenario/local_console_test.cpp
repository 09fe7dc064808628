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

namespace kestamor {
namespace {

namespace fs = std::filesystem;

std::int64_t nowMs() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Runs a program to its end (bounded) and gives its standard output.
struct Ran {
  int status = -1;
  std::string out;
};
Ran run(const std::vector<std::string>& argv, const fs::path& outFile) {
  Ran result;
  pid_t pid = ::fork();
  if (pid == 0) {
    int fd = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 1);
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  std::int64_t deadline = nowMs() + 20000;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (nowMs() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return result;
    }
    ::poll(nullptr, 0, 5);
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(outFile, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  result.out = ss.str();
  return result;
}

// Polls (bounded by a deadline) until ready() holds.
bool waitUntil(const std::function<bool()>& ready, int seconds = 20) {
  std::int64_t deadline = nowMs() + seconds * 1000LL;
  while (!ready()) {
    if (nowMs() > deadline) return false;
    ::poll(nullptr, 0, 20);
  }
  return true;
}

class Pane {
 public:
  Pane() {
    socket_ = (dir.path() / "sock").string();
    dir.write("tmux.conf", "set -g default-terminal screen-256color\nset -g status off\nset -g remain-on-exit off\n");
  }
  ~Pane() { tmux({"kill-server"}); }
  Ran tmux(std::vector<std::string> args) {
    std::vector<std::string> argv = {"tmux", "-u", "-S", socket_, "-f", (dir.path() / "tmux.conf").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, dir.path() / "tmux.out");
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
  fs::copy(fs::path(KESTAMOR_SOURCE_DIR) / "examples" / "start", start,
           fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  std::string d = pane.dir.str();
  std::string script = "export LANG=C.UTF-8; unset LC_ALL LC_CTYPE; cd '" + start.string() + "' && '" +
                       KESTAMOR_BINARY + "' LOCAL 2> '" + d + "/stderr'; echo $? > '" + d + "/status.tmp'; mv '" +
                       d + "/status.tmp' '" + d + "/status'";
  ASSERT_EQ(pane.tmux({"new-session", "-d", "-s", "door", "-x", "80", "-y", "25", "/bin/sh", "-c", script}).status, 0);

  std::string screen;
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

  pane.tmux({"send-keys", "-t", "door", "q"});
  ASSERT_TRUE(waitUntil([&] { return pane.dir.exists("status"); })) << pane.capture();
  EXPECT_EQ(pane.dir.read("status"), "0\n");
}

}  // namespace
}  // namespace kestamor
