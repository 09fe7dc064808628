#pragma once
// The sysop's console on a real terminal: the screen model drawn with
// ncurses (16 colours, CP437 glyphs as Unicode), the keyboard read raw and
// decoded into the door's key forms.
#include <termios.h>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/os/clock.h"
#include "platform/console/console.h"
#include "platform/console/key_decoder.h"

struct screen;  // ncurses' SCREEN

namespace kestamor {

class TtyConsole final : public Console {
 public:
  // Takes the terminal on inFd / outFd (both the same tty). Returns nullptr
  // and a reason in *error when the terminal cannot be used (TERM unset or
  // unknown, no cursor addressing); the terminal is then left untouched.
  static std::unique_ptr<TtyConsole> open(int inFd, int outFd, std::string* error);
  ~TtyConsole() override;
  TtyConsole(const TtyConsole&) = delete;
  TtyConsole& operator=(const TtyConsole&) = delete;

  int pollFd() const override;
  std::string readKey(std::int64_t nowMs) override;
  bool keyPending() const override;
  std::int64_t keyDeadlineMs() const override;
  void render(const ScreenModel& screen) override;
  void suspend() override;
  void beep() override;
  void resume() override;

  // A line of the program's own under the 25 rows of the screen, shown when
  // the terminal has a 26th row (the monitor's status line).
  void setFooter(std::string text);

  // How colours reach the terminal (for the sysop's curiosity and tests).
  enum class ColourMode { mono, eight, sixteen };
  ColourMode colourMode() const { return colourMode_; }

 private:
  TtyConsole(int inFd, int outFd);
  bool start(std::string* error);
  void setUpColours();
  void pump(std::int64_t nowMs) const;
  void draw(const ScreenModel& screen, bool everything);
  void drawCell(int row, int col, const Cell& cell);
  void drawFooter();
  void checkSize();

  int inFd_;
  int outFd_;
  std::FILE* in_ = nullptr;
  std::FILE* out_ = nullptr;
  ::screen* screen_ = nullptr;
  termios original_{};
  std::string savedLocale_;
  bool unicode_ = false;          // the terminal shows Unicode glyphs
  ColourMode colourMode_ = ColourMode::mono;
  bool suspended_ = false;
  mutable bool gone_ = false;     // the terminal hung up; nothing more to draw or read
  bool drawnOnce_ = false;
  int rows_ = 0;                  // the terminal's size when last drawn
  int cols_ = 0;
  ScreenModel shown_;             // what the terminal shows now
  std::string footer_;
  bool footerDrawn_ = false;      // footer_ is on the terminal as it stands
  wchar_t glyphs_[256] = {};      // what each CP437 byte is drawn as
  RealClock clock_;               // times keys that keyPending() takes in
  mutable KeyDecoder decoder_;
};

}  // namespace kestamor
