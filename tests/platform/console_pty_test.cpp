// The console on a pseudo-terminal inside the test process: the bytes it
// sends are read on the master side, keys are typed there.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/console/console_tty.h"
#include "platform/cp437.h"
#include "platform/console/key_decoder.h"
#include "support/env_setting.h"

namespace kestamor {
namespace {

std::int64_t nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

class ConsolePty : public ::testing::Test {
 protected:
  void SetUp() override {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    ASSERT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, &ws), 0);
    ASSERT_EQ(::tcgetattr(slave_, &before_), 0);
    term_.emplace("TERM", "xterm-256color");
    reader_ = std::thread([this] { readMaster(); });
  }
  void TearDown() override {
    console.reset();
    stopReader();
    if (master_ >= 0) ::close(master_);
    ::close(slave_);
    term_.reset();
  }

  void open() {
    std::string error;
    console = TtyConsole::open(slave_, slave_, &error);
    ASSERT_TRUE(console) << error;
  }

  // The terminal's output is read all the time, so the console never blocks on a full pty.
  void readMaster() {
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 10) <= 0) continue;
      char buf[4096];
      ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) break;
      std::lock_guard<std::mutex> lock(mutex_);
      output_.append(buf, static_cast<std::size_t>(n));
    }
  }
  void stopReader() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
  }
  // What the console sent since the last call, once it has all arrived: a
  // write to the slave shows on the master at once, but a bounded wait for a
  // quiet moment keeps the test independent of scheduling.
  std::string takeOutput() {
    std::string last;
    std::int64_t deadline = nowMs() + 2000;
    for (int quiet = 0; quiet < 3 && nowMs() < deadline;) {
      ::poll(nullptr, 0, 5);
      std::lock_guard<std::mutex> lock(mutex_);
      quiet = output_.size() == last.size() ? quiet + 1 : 0;
      last = output_;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    std::string out;
    out.swap(output_);
    return out;
  }
  void type(const std::string& bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // Bounded wait until the bytes reach the console's side.
    pollfd p{slave_, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
  }
  // Every key decoded from bytes typed now.
  std::vector<std::string> keysFor(const std::string& bytes) {
    type(bytes);
    std::vector<std::string> keys;
    std::int64_t t = nowMs();
    for (std::string k; !(k = console->readKey(t)).empty();) keys.push_back(k);
    return keys;
  }
  termios modes() const {
    termios t{};
    ::tcgetattr(slave_, &t);
    return t;
  }
  static bool sameModes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
  }

  std::unique_ptr<TtyConsole> console;
  int master_ = -1;
  int slave_ = -1;
  termios before_{};

 private:
  std::optional<test::EnvSetting> term_;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string output_;
};

ScreenModel boxScreen() {
  ScreenModel s;
  writeVideo(s, "\xC9\xCD\xCD\xBB", 1, 1, 0x1E);
  writeVideo(s, "\xB1\xB1 ok", 2, 1, 0x0A);
  return s;
}

TEST_F(ConsolePty, DrawsGlyphsAndAfterThatOnlyWhatChanged) {
  open();
  ScreenModel s = boxScreen();
  console->render(s);
  std::string first = takeOutput();
  EXPECT_NE(first.find(cp437ToUtf8("\xC9\xCD\xCD\xBB")), std::string::npos);
  EXPECT_NE(first.find(cp437ToUtf8("\xB1\xB1")), std::string::npos);
  // No meta mode: an xterm in it sends Alt-D as a high byte, not as ESC d.
  EXPECT_EQ(first.find("\x1b[?1034h"), std::string::npos);

  console->render(s);
  EXPECT_EQ(takeOutput(), "") << "nothing changed, nothing sent";

  writeVideo(s, "\xDB", 20, 40, 0x0C);
  console->render(s);
  std::string change = takeOutput();
  EXPECT_NE(change.find(cp437ToUtf8("\xDB")), std::string::npos);
  EXPECT_EQ(change.find(cp437ToUtf8("\xC9")), std::string::npos) << "unchanged cells drawn again";
  EXPECT_LT(change.size(), 64u);
}

TEST_F(ConsolePty, KeysTypedOnTheTerminal) {
  open();
  struct Case {
    std::string bytes;
    std::vector<std::string> keys;
  };
  const std::vector<Case> cases = {
      {"\x1b[A", {std::string("\0H", 2)}},
      {"\x1bOB", {std::string("\0P", 2)}},
      {"\x1b" "d", {std::string("\0 ", 2)}},
      {"\x7f\r\n", {"\b", "\r", "\r"}},
      {"\x03\x1a\x11", {"\x03", "\x1a", "\x11"}},  // raw: ^C, ^Z, ^Q are keys, not signals or flow control
      {"\xc3\xa9", {"\x82"}},                      // UTF-8 back to CP437
  };
  for (const Case& c : cases) {
    std::vector<std::string> got = keysFor(c.bytes);
    EXPECT_EQ(got, c.keys) << c.bytes;
  }
}

TEST_F(ConsolePty, LoneEscWaitsForItsDelayAndPendingKeysAreSeen) {
  open();
  EXPECT_EQ(console->keyDeadlineMs(), kNoDeadline);
  type("\x1b");
  std::int64_t t = nowMs();
  EXPECT_EQ(console->readKey(t), "");
  EXPECT_EQ(console->keyDeadlineMs(), t + KeyDecoder::kEscapeDelayMs);
  EXPECT_EQ(console->readKey(t + KeyDecoder::kEscapeDelayMs), "\x1b");

  // keyPending() takes the bytes in; the key is then due at once even though
  // the descriptor has nothing more to read.
  type("x");
  EXPECT_TRUE(console->keyPending());
  EXPECT_EQ(console->keyDeadlineMs(), 0);
  EXPECT_EQ(console->readKey(nowMs()), "x");
  EXPECT_FALSE(console->keyPending());
  EXPECT_EQ(console->keyDeadlineMs(), kNoDeadline);
}

TEST_F(ConsolePty, SuspendGivesTheTerminalBackInItsModesAndResumeRedraws) {
  open();
  console->render(boxScreen());
  takeOutput();
  EXPECT_FALSE(sameModes(modes(), before_)) << "the keyboard should be raw";
  EXPECT_EQ(modes().c_lflag & ICANON, 0u);

  console->suspend();
  EXPECT_TRUE(sameModes(modes(), before_));
  EXPECT_EQ(console->pollFd(), -1) << "a child program reads the keyboard now";
  type("ab\n");  // the terminal is in line mode again: a whole line
  EXPECT_EQ(console->readKey(nowMs()), "");
  takeOutput();

  console->resume();
  EXPECT_EQ(modes().c_lflag & ICANON, 0u);
  EXPECT_EQ(console->pollFd(), slave_);
  std::string redraw = takeOutput();
  EXPECT_NE(redraw.find(cp437ToUtf8("\xC9\xCD\xCD\xBB")), std::string::npos) << "the screen comes back whole";
  // What the child program left unread is the door's typeahead.
  std::vector<std::string> keys;
  for (std::string k; !(k = console->readKey(nowMs())).empty();) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "\r"}));

  console.reset();
  EXPECT_TRUE(sameModes(modes(), before_));
}

TEST_F(ConsolePty, AHungUpTerminalEndsTheKeyboardWithoutSpinning) {
  open();
  console->render(boxScreen());
  stopReader();
  ::close(master_);
  master_ = -1;
  EXPECT_EQ(console->readKey(nowMs()), "");
  EXPECT_EQ(console->pollFd(), -1) << "a hung-up descriptor would wake every poll at once";
  EXPECT_FALSE(console->keyPending());
  ScreenModel s = boxScreen();
  writeVideo(s, "later", 5, 5, 0x07);
  console->render(s);  // nothing to draw on, and no crash
  console->suspend();
  console->resume();
}

}  // namespace
}  // namespace kestamor
