// The console on a real terminal: the test binary runs itself inside a tmux
// pane (KESTAMOR_CONSOLE_PROBE set) as the probe below, which draws a screen
// and writes down every key it decodes; the driver reads the pane back with
// capture-pane and types with send-keys.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/console/console_factory.h"
#include "platform/console/console_tty.h"
#include "platform/cp437.h"
#include "platform/console/screen_model.h"
#include "platform/os/signals.h"
#include "support/door_fixture.h"
#include "support/processes.h"

namespace kestamor {
namespace {

namespace fs = std::filesystem;
using test::waitUntil;

// ---- the screen both sides know -------------------------------------------

void put(ScreenModel& s, int row, int col, const std::string& text, std::uint8_t attr) {
  writeVideo(s, text, row, col, attr);
}

// A frame of double lines, every colour, shades, arrows and accented letters.
ScreenModel demoScreen() {
  ScreenModel s;
  put(s, 1, 1, "\xC9" + std::string(78, '\xCD') + "\xBB", 0x0B);
  for (int r = 2; r <= 23; ++r) {
    put(s, r, 1, "\xBA", 0x0B);
    put(s, r, 80, "\xBA", 0x0B);
  }
  put(s, 24, 1, "\xC8" + std::string(78, '\xCD') + "\xBC", 0x0B);
  put(s, 2, 3, "Kestamor console", 0x0F);
  for (int fg = 0; fg < 16; ++fg)  // colour 0 on white, so that it shows
    put(s, 3, 3 + fg * 3, std::string("F") + "0123456789ABCDEF"[fg], static_cast<std::uint8_t>(fg == 0 ? 0x70 : fg));
  for (int bg = 0; bg < 8; ++bg)
    put(s, 4, 3 + bg * 4, std::string("B") + static_cast<char>('0' + bg) + " ", static_cast<std::uint8_t>(bg << 4 | 0x0E));
  put(s, 5, 3, "\xB0\xB1\xB2\xDB\xDC\xDF\xDD\xDE \x18\x19\x1A\x1B \x01\x7F \x82\xE4\xE1\x9C", 0x07);
  put(s, 6, 3, "\xDA\xC4\xC2\xC4\xBF \xC3\xC4\xC5\xC4\xB4 \xC0\xC4\xC1\xC4\xD9", 0x1F);
  put(s, 7, 3, "blinking", 0x8C);
  put(s, 8, 3, "this line goes away", 0x0A);
  put(s, 25, 1, std::string(79, ' ') + "*", 0x70);
  put(s, 25, 2, "Status bar", 0x70);
  s.cursorRow = 21;
  s.cursorCol = 23;
  return s;
}

// What the probe shows after its second render: some cells changed, some
// blanked, so that drawing only the changes is put to the test.
ScreenModel demoScreenChanged() {
  ScreenModel s = demoScreen();
  put(s, 8, 3, std::string(19, ' '), 0x07);
  put(s, 9, 3, "second render \xB1\xB1", 0x0E);
  put(s, 2, 12, "CONSOLE", 0x0F);
  s.cursorRow = 22;
  s.cursorCol = 5;
  return s;
}

// ---- the probe: runs inside the pane ---------------------------------------

std::string probeDir() {
  const char* d = std::getenv("KESTAMOR_CONSOLE_PROBE");
  return d ? d : "";
}

void writeMarker(const std::string& name, const std::string& text) {
  std::string path = probeDir() + "/" + name;
  std::ofstream(path + ".tmp") << text;
  fs::rename(path + ".tmp", path);
}

void appendLine(const std::string& name, const std::string& line) {
  int fd = ::open((probeDir() + "/" + name).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  std::string l = line + "\n";
  [[maybe_unused]] auto n = ::write(fd, l.data(), l.size());
  ::close(fd);
}

// Waits like the door does: on the console's descriptor until its key deadline.
void waitForConsole(const Console& console, std::int64_t limitMs) {
  std::int64_t until = std::min(console.keyDeadlineMs(), test::realNowMs() + limitMs);
  pollfd p{console.pollFd(), POLLIN, 0};
  ::poll(&p, p.fd >= 0 ? 1 : 0, static_cast<int>(std::max<std::int64_t>(0, until - test::realNowMs())));
}

TEST(ConsoleTtyProbe, DrawsAndReadsKeysInsideTheTmuxTest) {
  if (probeDir().empty()) GTEST_SKIP() << "runs only when the tmux test starts it in a terminal";
  const std::string mode = std::getenv("KESTAMOR_CONSOLE_PROBE_MODE") ? std::getenv("KESTAMOR_CONSOLE_PROBE_MODE") : "";
  if (mode == "sigterm-watched") installSignalWatch();  // as the door's main does, before the console

  if (mode == "term-unset") ::unsetenv("TERM");
  if (mode == "term-unknown") ::setenv("TERM", "kestamor-no-such-terminal", 1);
  // "line-stdio": the caller's line is this terminal itself.
  std::vector<int> lineFds;
  if (mode == "line-stdio") lineFds = {STDIN_FILENO, STDOUT_FILENO};
  std::unique_ptr<Console> console = openConsole(lineFds);
  auto* tty = dynamic_cast<TtyConsole*>(console.get());
  if (!tty) {
    writeMarker("drawn", "headless");
    return;
  }
  console->render(demoScreen());
  ScreenModel shown = demoScreenChanged();
  console->render(shown);
  const char* modes[] = {"mono", "eight", "sixteen"};
  writeMarker("pid", std::to_string(::getpid()));
  writeMarker("drawn", modes[static_cast<int>(tty->colourMode())]);

  // The ways a door can end other than through the console's destructor.
  if (mode == "exit") std::exit(3);
  if (mode == "terminate") std::terminate();
  if (mode == "abort") std::abort();
  if (mode == "segv") ::raise(SIGSEGV);

  const std::int64_t limit = test::realNowMs() + 60000;  // never outlive a broken driver
  while (test::realNowMs() < limit) {
    if (mode == "sigterm-watched" && hangupSignalled()) break;
    console->render(shown);
    waitForConsole(*console, 200);
    std::string key = console->readKey(test::realNowMs());
    if (key.empty()) continue;
    std::string line;
    for (unsigned char c : key) line += (line.empty() ? "" : " ") + std::to_string(c);
    appendLine("keys", line);
    if (key == "q") break;
    if (key == "s") {
      console->suspend();
      std::string cmd = "stty -g > '" + probeDir() + "/during'";
      [[maybe_unused]] int rc = std::system(cmd.c_str());
      console->resume();
      writeMarker("resumed", "yes");
    }
  }
}

// ---- the driver ------------------------------------------------------------

bool tmuxInstalled() {
  test::TempDir dir;
  return test::runProgram({"tmux", "-V"}, dir.path() / "v").status == 0;
}

std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream ss(text);
  for (std::string l; std::getline(ss, l);) out.push_back(l);
  return out;
}

// The rows a terminal of rows x cols shows of the model, blanks trimmed.
std::vector<std::string> expectedRows(const ScreenModel& s, int rows = 25, int cols = 80) {
  std::vector<std::string> out;
  for (int r = 1; r <= std::min(rows, 25); ++r) out.push_back(rtrim(cp437ToUtf8(s.rowText(r, 1, std::min(cols, 80)))));
  return out;
}

// One cell of capture-pane -e: colours as tmux reports them.
struct Shown {
  int fg = -1;  // -1: the terminal's default
  int bg = -1;
  bool bold = false;
  bool blink = false;
};

// Reads capture-pane -e output: rows of cells with the SGR state in force.
std::vector<std::vector<Shown>> parseSgr(const std::string& text) {
  std::vector<std::vector<Shown>> rows(1);
  Shown cur;
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      rows.emplace_back();
      ++i;
    } else if (c == 0x1b && i + 1 < text.size() && text[i + 1] == '[') {
      std::size_t end = text.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", i + 2);
      if (end == std::string::npos) break;
      if (text[end] == 'm') {
        std::vector<int> ps;
        std::stringstream ss(text.substr(i + 2, end - i - 2));
        for (std::string p; std::getline(ss, p, ';');) ps.push_back(p.empty() ? 0 : std::stoi(p));
        if (ps.empty()) ps.push_back(0);
        for (std::size_t k = 0; k < ps.size(); ++k) {
          int p = ps[k];
          if (p == 0) cur = Shown{};
          else if (p == 1) cur.bold = true;
          else if (p == 22) cur.bold = false;
          else if (p == 5) cur.blink = true;
          else if (p == 25) cur.blink = false;
          else if (p >= 30 && p <= 37) cur.fg = p - 30;
          else if (p == 39) cur.fg = -1;
          else if (p >= 40 && p <= 47) cur.bg = p - 40;
          else if (p == 49) cur.bg = -1;
          else if (p >= 90 && p <= 97) cur.fg = p - 90 + 8;
          else if (p >= 100 && p <= 107) cur.bg = p - 100 + 8;
          else if ((p == 38 || p == 48) && k + 2 < ps.size() && ps[k + 1] == 5) {
            (p == 38 ? cur.fg : cur.bg) = ps[k + 2];
            k += 2;
          }
        }
      }
      i = end + 1;
    } else {
      // One cell per UTF-8 character.
      std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      rows.back().push_back(cur);
      i += len;
    }
  }
  return rows;
}

// The ANSI colour index of a PC colour (0..7).
int ansiOf(int pc) { return (pc & 1) << 2 | (pc & 2) | (pc & 4) >> 2; }

class TmuxPane {
 public:
  explicit TmuxPane(const std::string& term) {
    socket_ = (dir.path() / "sock").string();
    dir.write("tmux.conf", "set -g default-terminal " + term + "\nset -g status off\nset -g remain-on-exit off\n");
  }
  ~TmuxPane() { tmux({"kill-server"}); }

  // Starts the probe in a new pane, with stty's view of the pane's modes
  // written before and after it. The probe's standard output must stay the
  // pane (the console draws there); only standard error goes to a file.
  bool start(const std::string& mode, int cols = 80, int rows = 25) {
    std::string d = dir.str();
    std::string script = "export LANG=C.UTF-8; unset LC_ALL LC_CTYPE; stty -g > '" + d + "/before'; " +
             "KESTAMOR_CONSOLE_PROBE='" + d + "' KESTAMOR_CONSOLE_PROBE_MODE='" + mode + "' '" +
             fs::read_symlink("/proc/self/exe").string() + "' --gtest_filter=ConsoleTtyProbe.* 2> '" + d +
             "/stderr'; stty -g > '" + d + "/after.tmp'; mv '" + d + "/after.tmp' '" + d + "/after'";
    return tmux({"new-session", "-d", "-s", "probe", "-x", std::to_string(cols), "-y", std::to_string(rows),
                 "/bin/sh", "-c", script})
               .status == 0;
  }
  test::RunResult tmux(std::vector<std::string> args) {
    std::vector<std::string> argv = {"tmux", "-u", "-S", socket_, "-f", (dir.path() / "tmux.conf").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::runProgram(argv, dir.path() / "tmux.out");
  }
  std::string capture(bool colours = false) {
    std::vector<std::string> args = {"capture-pane", "-p", "-t", "probe"};
    if (colours) args.push_back("-e");
    return tmux(args).out;
  }
  bool has(const std::string& name) const { return dir.exists(name); }
  std::string read(const std::string& name) const { return dir.read(name); }

  test::TempDir dir;

 private:
  std::string socket_;
};

// Rows that differ between what was wanted and what the pane shows; "" when none.
std::string screenDiff(const std::vector<std::string>& want, std::vector<std::string> got) {
  got.resize(want.size());
  std::string diff;
  for (std::size_t r = 0; r < want.size(); ++r)
    if (rtrim(got[r]) != want[r])
      diff += "row " + std::to_string(r + 1) + "\n  want: " + want[r] + "\n  got:  " + rtrim(got[r]) + "\n";
  return diff;
}

// Waits until the pane shows `want` (its first rows); returns the difference left.
std::string waitForScreen(TmuxPane& pane, const std::vector<std::string>& want) {
  std::string diff;
  waitUntil([&] { return (diff = screenDiff(want, lines(pane.capture()))).empty(); });
  return diff;
}

std::string paramName(const ::testing::TestParamInfo<std::string>& p) {
  std::string n = p.param;
  for (char& c : n)
    if (c == '-') c = '_';
  return n;
}

class ConsoleTty : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (!tmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
    std::string path = "/lib/terminfo/" + GetParam().substr(0, 1) + "/" + GetParam();
    std::string alt = "/usr/share/terminfo/" + GetParam().substr(0, 1) + "/" + GetParam();
    if (!fs::exists(path) && !fs::exists(alt)) GTEST_SKIP() << "no terminfo entry for " << GetParam();
  }
};

TEST_P(ConsoleTty, DrawsTheModelDecodesKeysAndGivesTheTerminalBack) {
  TmuxPane pane(GetParam());
  ASSERT_TRUE(pane.start("keys"));
  ASSERT_TRUE(waitUntil([&] { return pane.has("drawn"); })) << pane.capture();
  ASSERT_NE(pane.read("drawn"), "headless") << pane.read("stderr");
  std::string colourMode = pane.read("drawn");
  EXPECT_EQ(colourMode, GetParam() == "screen" ? "eight" : "sixteen");

  // The glyphs.
  const ScreenModel model = demoScreenChanged();
  EXPECT_EQ(waitForScreen(pane, expectedRows(model)), "");

  // The colours, cell by cell.
  auto cells = parseSgr(pane.capture(true));
  ASSERT_GE(cells.size(), 25u);
  std::string wrongColours;
  int wrong = 0;
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      const Cell& want = model.at(r, c);
      int fg = want.attr & 15, bg = (want.attr >> 4) & 7;
      Shown got;
      if (static_cast<std::size_t>(c - 1) < cells[r - 1].size()) got = cells[r - 1][static_cast<std::size_t>(c - 1)];
      int shownFg = got.fg < 0 ? 7 : got.fg;
      bool bright = got.bold || shownFg >= 8;
      bool same = (got.bg < 0 ? 0 : got.bg) == ansiOf(bg) && got.blink == ((want.attr & 0x80) != 0);
      if (want.ch != ' ')  // a blank's foreground cannot be seen
        same = same && (shownFg & 7) == ansiOf(fg & 7) && bright == ((fg & 8) != 0);
      if (!same && ++wrong <= 10)
        wrongColours += "row " + std::to_string(r) + " col " + std::to_string(c) + ": attr " + std::to_string(want.attr) +
                        " shown as fg " + std::to_string(got.fg) + (got.bold ? " bold" : "") + " bg " +
                        std::to_string(got.bg) + (got.blink ? " blink" : "") + "\n";
    }
  }
  EXPECT_EQ(wrongColours, "") << wrong << " cells in the wrong colours";
  // The cursor stands where the model has it.
  EXPECT_EQ(pane.tmux({"display-message", "-p", "-t", "probe", "#{cursor_y} #{cursor_x}"}).out, "21 4\n");

  // The keys, one at a time, each waited for before the next goes.
  struct KeyCase {
    std::vector<std::string> sent;  // send-keys arguments
    std::string decoded;
  };
  const std::vector<KeyCase> keys = {
      {{"Up"}, "0 72"},   {{"Down"}, "0 80"},      {{"M-d"}, "0 32"},     {{"M-D"}, "0 32"},
      {{"BSpace"}, "8"},  {{"C-h"}, "8"},          {{"Enter"}, "13"},     {{"C-j"}, "13"},
      {{"Escape"}, "27"}, {{"-l", "7"}, "55"},     {{"-l", "\xC3\xA9"}, "130"},
      {{"PageDown"}, "0 81"}, {{"C-c"}, "3"},
  };
  std::size_t count = 0;
  for (const KeyCase& k : keys) {
    std::vector<std::string> args = {"send-keys", "-t", "probe"};
    args.insert(args.end(), k.sent.begin(), k.sent.end());
    ASSERT_EQ(pane.tmux(args).status, 0);
    ++count;
    bool arrived = waitUntil([&] { return lines(pane.read("keys")).size() >= count; });
    std::vector<std::string> got = lines(pane.read("keys"));
    ASSERT_TRUE(arrived) << k.sent.back() << " never arrived; keys so far:\n" << pane.read("keys");
    EXPECT_EQ(got.back(), k.decoded) << k.sent.back();
  }

  // A smaller terminal shows what fits; back at full size everything is there again.
  ASSERT_EQ(pane.tmux({"resize-window", "-t", "probe", "-x", "40", "-y", "10"}).status, 0);
  EXPECT_EQ(waitForScreen(pane, expectedRows(model, 10, 40)), "");
  ASSERT_EQ(pane.tmux({"resize-window", "-t", "probe", "-x", "80", "-y", "25"}).status, 0);
  EXPECT_EQ(waitForScreen(pane, expectedRows(model)), "");

  // Lent to a child program: the terminal is in its normal mode meanwhile,
  // and the screen comes back whole.
  ASSERT_EQ(pane.tmux({"send-keys", "-t", "probe", "s"}).status, 0);
  ASSERT_TRUE(waitUntil([&] { return pane.has("resumed"); }));
  EXPECT_EQ(pane.read("during"), pane.read("before"));
  EXPECT_EQ(waitForScreen(pane, expectedRows(model)), "");

  ASSERT_EQ(pane.tmux({"send-keys", "-t", "probe", "q"}).status, 0);
  ASSERT_TRUE(waitUntil([&] { return pane.has("after"); })) << pane.capture();
  EXPECT_EQ(pane.read("after"), pane.read("before"));
  EXPECT_EQ(pane.read("stderr"), "");
}

INSTANTIATE_TEST_SUITE_P(Terminals, ConsoleTty, ::testing::Values("screen", "tmux-256color", "xterm-256color"),
                         paramName);

// Every way the door can end gives the terminal back as it found it.
class ConsoleTtyEnd : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (!tmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  }
};

TEST_P(ConsoleTtyEnd, LeavesTheTerminalAsItWas) {
  const std::string mode = GetParam();
  TmuxPane pane("screen");
  ASSERT_TRUE(pane.start(mode));
  ASSERT_TRUE(waitUntil([&] { return pane.has("drawn"); })) << pane.capture();
  ASSERT_NE(pane.read("drawn"), "headless");
  if (mode.rfind("sigterm", 0) == 0 || mode == "sighup") {
    pid_t pid = std::stoi(pane.read("pid"));
    ::kill(pid, mode == "sighup" ? SIGHUP : SIGTERM);
  }
  ASSERT_TRUE(waitUntil([&] { return pane.has("after"); })) << pane.capture();
  EXPECT_FALSE(pane.read("before").empty());
  EXPECT_EQ(pane.read("after"), pane.read("before")) << mode;
}

INSTANTIATE_TEST_SUITE_P(Ends, ConsoleTtyEnd,
                         ::testing::Values("exit", "terminate", "abort", "segv", "sigterm-watched", "sigterm", "sighup"),
                         paramName);

// The console falls back to headless where it cannot or must not draw.
TEST(ConsoleFactory, HeadlessWhereTheTerminalCannotBeUsed) {
  if (!tmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  struct Case {
    std::string mode;
    std::string drawn;
    std::string stderrText;
  };
  const std::vector<Case> cases = {
      {"line-stdio", "headless", ""},  // the caller's line is the terminal: never draw on it
      {"term-unset", "headless", "kestamor: TERM is not set; running without the local screen\n"},
      {"term-unknown", "headless",
       "kestamor: the terminal type \"kestamor-no-such-terminal\" is unknown; running without the local screen\n"},
      {"keys-then-quit", "eight", ""},
  };
  for (const Case& c : cases) {
    TmuxPane pane("screen");
    ASSERT_TRUE(pane.start(c.mode));
    ASSERT_TRUE(waitUntil([&] { return pane.has("drawn"); })) << c.mode;
    EXPECT_EQ(pane.read("drawn"), c.drawn) << c.mode;
    if (c.drawn != "headless") {
      ASSERT_EQ(pane.tmux({"send-keys", "-t", "probe", "q"}).status, 0);
    }
    ASSERT_TRUE(waitUntil([&] { return pane.has("after"); })) << c.mode;
    EXPECT_EQ(pane.read("stderr"), c.stderrText) << c.mode;
    EXPECT_EQ(pane.read("after"), pane.read("before")) << c.mode;
  }
}

// Without a terminal on standard input and output (a board running the door
// detached) the console is headless and says nothing.
TEST(ConsoleFactory, HeadlessWithoutATerminal) {
  int err[2];
  ASSERT_EQ(::pipe(err), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(err[1], 2);
    std::unique_ptr<Console> console = openConsole({});
    ::_exit(dynamic_cast<HeadlessConsole*>(console.get()) ? 0 : 1);
  }
  ::close(err[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  char buf[256];
  ssize_t n = ::read(err[0], buf, sizeof buf);
  ::close(err[0]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(n, 0) << std::string(buf, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
}

}  // namespace
}  // namespace kestamor
