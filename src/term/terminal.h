#pragma once
// Dual-channel screen output and key input. Every text is drawn twice: into
// the local cell model (position, colour, text) and, unless the call is local,
// as one ANSI string handed to the line in one transmit.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/os/clock.h"
#include "platform/console/console.h"
#include "platform/console/key_decoder.h"
#include "platform/line/line.h"
#include "platform/console/screen_model.h"
#include "term/term_host.h"

namespace kestamor {

// A local colour that leaves the current one as it is.
constexpr int kKeepColour = -1;

// One text on one row of both screens: the row is first blanked from column
// 1 (`clear` blanks, none when 0), then the text is written at `col`, locally
// in `colour`, remotely after the colour sequence of `remoteColour`.
struct RowText {
  int row = 23;
  int clear = 78;
  int col = 1;
  int colour = kKeepColour;
  int remoteColour = 15;
  std::string_view text;
};

class Terminal {
 public:
  Terminal(Console& console, const Clock& clock, TermHost& host);

  // The line the remote strings go to; null or local means nothing is sent.
  void attachLine(Line* line, bool local);
  bool local() const { return local_; }
  Line* line() const { return line_; }

  // --- local screen ---
  void localClear();
  // Foreground 0..15 (16..31 blinking), background 0..7; -1 keeps the background.
  void localColour(int foreground, int background = -1);
  void localAt(int row, int col);
  void localWrite(std::string_view text, bool endLine = false);
  void saveScreen();
  void restoreScreen();
  std::uint8_t currentAttr() const { return attr_; }
  // The local half of a RowText. The text stops at column 80, so a long one
  // never spills onto the rows below it (the prompt row or the status bar).
  void localRow(const RowText& r);
  // Rows from..to blanked to column 80 in the current colour.
  void localBlankRows(int from, int to);

  // --- remote side ---
  void send(std::string_view text);
  // The remote half of a RowText in two sends: the blanks, then the text.
  void sendRow(const RowText& r);
  // Both halves, the local screen first.
  void rowText(const RowText& r) {
    localRow(r);
    sendRow(r);
  }

  // --- keys ---
  std::string localKey();
  // One key of the caller: one byte as it came, or NUL + scan code for a
  // cursor or function key's sequence (NUL 72 up, NUL 80 down). A lone ESC is
  // given once its short wait has passed; until then nothing is.
  std::string remoteKey();
  // A caller's key already decoded and waiting (after ESC and another byte).
  bool remoteKeyWaiting() const { return remoteKeys_.hasKey(); }
  // When remoteKey() must be asked again by itself (the lone ESC).
  std::int64_t remoteKeyDeadlineMs() const { return local_ || line_ == nullptr ? kNoDeadline : remoteKeys_.deadline(); }

  // --- entry fields ---
  void fieldMarker(int row, int col, int width);
  void fieldAppend(char ch, int maximum, int row, int col);
  void fieldClear() { entryField.clear(); }

  ScreenModel screen;
  ScreenModel savedScreen;
  std::array<std::uint8_t, 16> palette{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  std::string entryField;

 private:
  Console& console_;
  const Clock& clock_;
  TermHost& host_;
  Line* line_ = nullptr;
  bool local_ = true;
  KeyDecoder remoteKeys_ = KeyDecoder::callerLine();
  std::uint8_t attr_ = 7;
};

// n blanks (none for n <= 0).
std::string blanks(int n);

// "ESC[" row ";" col "f"
std::string ansiAt(int row, int col);
// "ESC[" row ";1f" + width blanks.
std::string ansiClearRow(int row, int width);
// ansiAt(row, col) + ansiColour(colour) + text.
std::string ansiText(int row, int col, int colour, std::string_view text);
// The remote colour sequence for a local colour 0..15 ("ESC[1;33m" for 14).
std::string ansiColour(int colour);

}  // namespace kestamor
