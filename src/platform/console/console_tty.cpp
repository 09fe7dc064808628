#include "platform/console/console_tty.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "platform/console/console_restore.h"
#include "platform/cp437.h"

// ncurses last: its macros (move, clear, refresh, ...) must not meet the rest.
#include <ncursesw/curses.h>
#include <ncursesw/term.h>

namespace kestamor {
namespace {

// The PC's colour numbers (0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta,
// 6 brown, 7 white) in curses' order.
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

bool isUtf8Codeset() {
  const char* cs = nl_langinfo(CODESET);
  return cs && (std::strcmp(cs, "UTF-8") == 0 || std::strcmp(cs, "utf8") == 0);
}

std::string capability(const char* name) {
  char* s = tigetstr(const_cast<char*>(name));
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return {};
  return s;
}

std::FILE* reopen(int fd, const char* mode) {
  int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (copy < 0) return nullptr;
  std::FILE* f = ::fdopen(copy, mode);
  if (!f) ::close(copy);
  return f;
}

}  // namespace

std::unique_ptr<TtyConsole> TtyConsole::open(int inFd, int outFd, std::string* error) {
  std::unique_ptr<TtyConsole> console(new TtyConsole(inFd, outFd));
  if (!console->start(error)) return nullptr;
  return console;
}

TtyConsole::TtyConsole(int inFd, int outFd) : inFd_(inFd), outFd_(outFd) {}

bool TtyConsole::start(std::string* error) {
  auto fail = [&](std::string why) {
    if (error) *error = std::move(why);
    return false;
  };
  if (::tcgetattr(inFd_, &original_) != 0) return fail("the console is not a terminal");
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') return fail("TERM is not set");
  int status = 0;
  if (setupterm(term, outFd_, &status) != OK)
    return fail(status == 0 ? std::string("the terminal type \"") + term + "\" is unknown"
                            : std::string("no terminal description found for \"") + term + "\"");
  bool addressable = !capability("cup").empty();
  del_curterm(cur_term);
  if (!addressable) return fail(std::string("the terminal \"") + term + "\" cannot place the cursor");

  // Glyphs need a UTF-8 locale. A sysop who set none gets UTF-8 anyway (what
  // terminals speak today); one who chose another character set gets ASCII
  // stand-ins rather than garbage.
  if (const char* old = std::setlocale(LC_CTYPE, nullptr)) savedLocale_ = old;
  std::setlocale(LC_CTYPE, "");
  unicode_ = isUtf8Codeset();
  if (!unicode_) {
    const char* chosen = std::setlocale(LC_CTYPE, nullptr);
    bool none = chosen == nullptr || std::strcmp(chosen, "C") == 0 || std::strcmp(chosen, "POSIX") == 0;
    if (none && std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr) unicode_ = isUtf8Codeset();
    if (!unicode_) std::setlocale(LC_CTYPE, "");
  }
  for (int b = 0; b < 256; ++b) {
    char32_t u = cp437ToUnicode(static_cast<std::uint8_t>(b));
    bool oneCell = unicode_ && ::wcwidth(static_cast<wchar_t>(u)) == 1;
    glyphs_[b] = oneCell ? static_cast<wchar_t>(u)
                         : static_cast<wchar_t>(cp437ToAscii(static_cast<std::uint8_t>(b)));
  }
  decoder_ = KeyDecoder(unicode_);

  in_ = reopen(inFd_, "r");
  out_ = reopen(outFd_, "w");
  if (!in_ || !out_) return fail(std::string("cannot open the terminal: ") + std::strerror(errno));
  screen_ = newterm(term, out_, in_);
  if (screen_ == nullptr) return fail(std::string("cannot start the terminal \"") + term + "\"");
  set_term(screen_);
  raw();  // ^C, ^S, ^Q and ^Z are keys like any other
  noecho();
  nonl();
  keypad(stdscr, FALSE);  // the key decoder reads the bytes itself
  intrflush(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  // Eight-bit input (UTF-8 keys) by the line settings alone: curses' meta()
  // would also send the terminal's meta-mode string, after which an xterm
  // turns Alt-D into a high byte instead of ESC d.
  termios modes{};
  if (::tcgetattr(inFd_, &modes) == 0) {
    modes.c_iflag &= ~static_cast<tcflag_t>(ISTRIP);
    modes.c_cflag = (modes.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS8;
    ::tcsetattr(inFd_, TCSANOW, &modes);
    def_prog_mode();  // the mode resume() puts back
  }
  setUpColours();

  armTerminalRestore(outFd_, original_, capability("sgr0") + capability("cnorm") + capability("rmcup"));
  return true;
}

void TtyConsole::setUpColours() {
  colourMode_ = ColourMode::mono;
  if (!has_colors() || start_color() != OK) return;
  // Pair bg * n + fg; pair 0 (black on black) cannot be set up like the others.
  if (COLORS >= 16 && COLOR_PAIRS >= 128) {
    colourMode_ = ColourMode::sixteen;
    for (short bg = 0; bg < 8; ++bg)
      for (short fg = 0; fg < 16; ++fg) {
        short curses = static_cast<short>(kCursesColour[fg & 7] + (fg & 8));
        if (bg * 16 + fg > 0) init_pair(static_cast<short>(bg * 16 + fg), curses, kCursesColour[bg]);
      }
  } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
    colourMode_ = ColourMode::eight;  // bright foregrounds by the bold attribute
    for (short bg = 0; bg < 8; ++bg)
      for (short fg = 0; fg < 8; ++fg)
        if (bg * 8 + fg > 0) init_pair(static_cast<short>(bg * 8 + fg), kCursesColour[fg], kCursesColour[bg]);
  } else {
    return;
  }
  assume_default_colors(COLOR_BLACK, COLOR_BLACK);
}

TtyConsole::~TtyConsole() {
  if (screen_) {
    if (!suspended_ && !gone_) endwin();
    delscreen(screen_);
  }
  disarmTerminalRestore();
  if (screen_ && !gone_) ::tcsetattr(inFd_, TCSANOW, &original_);
  if (in_) std::fclose(in_);
  if (out_) std::fclose(out_);
  if (!savedLocale_.empty()) std::setlocale(LC_CTYPE, savedLocale_.c_str());
}

int TtyConsole::pollFd() const { return gone_ || suspended_ ? -1 : inFd_; }

void TtyConsole::pump(std::int64_t nowMs) const {
  if (gone_ || suspended_) return;
  // Everything already typed, but never more than a few reads per look.
  for (int round = 0; round < 8; ++round) {
    pollfd p{inFd_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) break;
    if (!(p.revents & POLLIN)) {
      gone_ = (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
      break;
    }
    char buf[256];
    ssize_t n = ::read(inFd_, buf, sizeof buf);
    if (n > 0) {
      decoder_.feed(std::string_view(buf, static_cast<std::size_t>(n)), nowMs);
      continue;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) break;
    gone_ = true;  // end of file or an I/O error: the terminal hung up
    break;
  }
  decoder_.poll(nowMs);
}

std::string TtyConsole::readKey(std::int64_t nowMs) {
  pump(nowMs);
  return decoder_.takeKey();
}

bool TtyConsole::keyPending() const {
  pump(clock_.monotonicMs());
  return decoder_.hasKey();
}

std::int64_t TtyConsole::keyDeadlineMs() const {
  // A key already taken in from the terminal is as good as a readable one.
  if (decoder_.hasKey()) return 0;
  return decoder_.deadline();
}

void TtyConsole::checkSize() {
  winsize ws{};
  if (::ioctl(outFd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0 &&
      (ws.ws_row != LINES || ws.ws_col != COLS))
    resizeterm(ws.ws_row, ws.ws_col);
}

void TtyConsole::render(const ScreenModel& screen) {
  if (suspended_ || gone_) return;
  checkSize();
  draw(screen, !drawnOnce_ || LINES != rows_ || COLS != cols_);
}

void TtyConsole::draw(const ScreenModel& screen, bool everything) {
  rows_ = LINES;
  cols_ = COLS;
  int maxRow = std::min(ScreenModel::kRows, rows_);
  int maxCol = std::min(ScreenModel::kCols, cols_);
  bool changed = everything;
  if (everything) {
    werase(stdscr);
    clearok(stdscr, TRUE);  // the terminal shows something else: start clean
  }
  for (int r = 1; r <= maxRow; ++r)
    for (int c = 1; c <= maxCol; ++c)
      if (everything || screen.at(r, c) != shown_.at(r, c)) {
        drawCell(r, c, screen.at(r, c));
        changed = true;
      }
  if (rows_ > ScreenModel::kRows && !footer_.empty() && (everything || !footerDrawn_)) {
    drawFooter();
    changed = true;
  }
  int row = std::clamp(screen.cursorRow, 1, std::max(maxRow, 1));
  int col = std::clamp(screen.cursorCol, 1, std::max(maxCol, 1));
  changed = changed || screen.cursorRow != shown_.cursorRow || screen.cursorCol != shown_.cursorCol;
  if (maxRow > 0 && maxCol > 0) wmove(stdscr, row - 1, col - 1);
  if (changed) wrefresh(stdscr);
  shown_ = screen;
  drawnOnce_ = true;
}

void TtyConsole::setFooter(std::string text) {
  if (text == footer_) return;
  footer_ = std::move(text);
  footerDrawn_ = false;
}

void TtyConsole::drawFooter() {
  int width = std::min(ScreenModel::kCols, cols_);
  std::string text = footer_.substr(0, static_cast<std::size_t>(std::max(width, 0)));
  text.resize(static_cast<std::size_t>(std::max(width, 0)), ' ');
  wattrset(stdscr, A_REVERSE);
  mvwaddnstr(stdscr, ScreenModel::kRows, 0, text.c_str(), width);
  wattrset(stdscr, A_NORMAL);
  footerDrawn_ = true;
}

void TtyConsole::drawCell(int row, int col, const Cell& cell) {
  int fg = cell.attr & 0x0F;
  int bg = (cell.attr >> 4) & 0x07;
  attr_t attrs = (cell.attr & 0x80) ? A_BLINK : A_NORMAL;
  short pair = 0;
  switch (colourMode_) {
    case ColourMode::sixteen:
      pair = static_cast<short>(bg * 16 + fg);
      break;
    case ColourMode::eight:
      pair = static_cast<short>(bg * 8 + (fg & 7));
      if (fg & 8) attrs |= A_BOLD;
      break;
    case ColourMode::mono:
      if (fg & 8) attrs |= A_BOLD;
      if (bg != 0) attrs |= A_REVERSE;
      break;
  }
  wchar_t text[2] = {glyphs_[cell.ch], L'\0'};
  cchar_t cc{};
  setcchar(&cc, text, attrs, pair, nullptr);
  // The bottom right cell "fails" because the cursor cannot move past it; it is drawn all the same.
  mvwadd_wch(stdscr, row - 1, col - 1, &cc);
}

void TtyConsole::beep() {
  if (suspended_ || gone_) return;
  ::beep();
}

void TtyConsole::suspend() {
  if (suspended_) return;
  suspended_ = true;
  decoder_.reset();
  if (!gone_) endwin();
}

void TtyConsole::resume() {
  if (!suspended_) return;
  suspended_ = false;
  decoder_.reset();
  if (gone_) return;
  // The first refresh after endwin() takes the terminal back into program mode.
  checkSize();
  draw(shown_, true);
}

}  // namespace kestamor
