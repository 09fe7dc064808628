#pragma once
// Dual-channel screen output and key input. Every text is drawn twice: into
// the local cell model (position, colour, text) and, unless the call is local,
// as one ANSI string handed to the line in one transmit.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/line.h"
#include "platform/screen_model.h"
#include "term/term_host.h"

namespace kestamor {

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

  // --- remote side ---
  void send(std::string_view text);

  // --- keys ---
  std::string localKey();
  std::string remoteKey();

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
  std::uint8_t attr_ = 7;
};

// "ESC[" row ";" col "f"
std::string ansiAt(int row, int col);
// The remote colour sequence for a local colour 0..15 ("ESC[1;33m" for 14).
std::string ansiColour(int colour);

}  // namespace kestamor
