/*
 * Keeps two screens in step: the local cell model, written glyph by glyph at its own cursor and
 * attribute, and the caller's, reached by ANSI strings through send(). Output and key reading both
 * pass through the host's checkpoint, so a long run of drawing or waiting still lets due events
 * run. Local calls never touch the line.
 */
#include "term/terminal.h"

namespace kestamor {

Terminal::Terminal(Console& console, const Clock& clock, TermHost& host)
    : console_(console), clock_(clock), host_(host) {}

void Terminal::attachLine(Line* line, bool local) {
  line_ = line;
  local_ = local;
  // Bytes half decoded from the line before must not join the first key of the new one.
  remoteKeys_.reset();
}

void Terminal::localClear() {
  for (Cell& c : screen.cells) c = Cell{' ', attr_};
  screen.cursorRow = 1;
  screen.cursorCol = 1;
}

void Terminal::localColour(int foreground, int background) {
  int blink = foreground >= 16 ? 0x80 : 0;
  int fg = foreground & 15;
  // A foreground of 31 over background 0 gives blink 0x80 and colour 15, so the attribute is 0x8F.
  int bg = background < 0 ? (attr_ >> 4) & 7 : background & 7;
  attr_ = static_cast<std::uint8_t>(blink | bg << 4 | fg);
}

void Terminal::localAt(int row, int col) {
  if (row < 1) row = 1;
  if (row > ScreenModel::kRows) row = ScreenModel::kRows;
  if (col < 1) col = 1;
  if (col > ScreenModel::kCols) col = ScreenModel::kCols;
  screen.cursorRow = row;
  screen.cursorCol = col;
}

void Terminal::localWrite(std::string_view text, bool endLine) {
  // Every byte is a glyph (no control codes are acted on). Text wraps at
  // column 80; on the last row it stops at the corner, so nothing scrolls.
  int& row = screen.cursorRow;
  int& col = screen.cursorCol;
  for (char ch : text) {
    // The wrap is made only when another character follows, so the last column of the last row can
    // still be filled.
    if (col > ScreenModel::kCols) {
      if (row >= ScreenModel::kRows) break;
      ++row;
      col = 1;
    }
    screen.at(row, col) = Cell{static_cast<std::uint8_t>(ch), attr_};
    ++col;
  }
  // Text that ends exactly at the right edge moves the cursor on at once, except from the last two
  // rows, where it is held in the last column.
  if (col > ScreenModel::kCols && row < ScreenModel::kRows - 1) {
    ++row;
    col = 1;
  } else if (col > ScreenModel::kCols) {
    col = ScreenModel::kCols;
  }
  if (endLine && row < ScreenModel::kRows - 1) {
    ++row;
    col = 1;
  }
}

void Terminal::localRow(const RowText& r) {
  if (r.colour != kKeepColour) localColour(r.colour);
  if (r.clear > 0) {
    localAt(r.row, 1);
    localWrite(blanks(r.clear));
  }
  // Positioned again because 80 blanks have already carried the cursor to the next row.
  localAt(r.row, r.col);
  // From column 12 there is room for 69 characters; a column past the edge leaves room for none.
  std::size_t room = r.col <= ScreenModel::kCols ? static_cast<std::size_t>(ScreenModel::kCols - r.col + 1) : 0;
  localWrite(r.text.substr(0, room));
}

void Terminal::localBlankRows(int from, int to) {
  for (int r = from; r <= to; ++r) {
    localAt(r, 1);
    localWrite(blanks(ScreenModel::kCols));
  }
}

// There is one slot, so a second save replaces the first. The cursor is saved with the cells, the
// current colour is not.
void Terminal::saveScreen() { savedScreen = screen; }

void Terminal::restoreScreen() { screen = savedScreen; }

void Terminal::send(std::string_view text) {
  if (!local_ && line_ != nullptr) line_->transmit(text);
  host_.checkpoint();  // a due tick runs, a lost carrier ends the call
}

void Terminal::sendRow(const RowText& r) {
  if (r.clear > 0) send(ansiClearRow(r.row, r.clear));
  send(ansiText(r.row, r.col, r.remoteColour, r.text));
}

std::string Terminal::localKey() {
  host_.checkpoint();
  std::string k = console_.readKey(clock_.monotonicMs());
  if (!k.empty()) host_.keyTaken();
  return k;
}

std::string Terminal::remoteKey() {
  host_.checkpoint();
  if (local_ || line_ == nullptr) return {};
  const std::int64_t now = clock_.monotonicMs();
  // Polled before any byte is read, so that an ESC whose wait has run out is settled first.
  remoteKeys_.poll(now);
  // Bytes are taken one at a time and only until a key is complete: what
  // follows may be meant for someone else (a receiver's first reply).
  bool taken = false;
  while (!remoteKeys_.hasKey() && line_->charsWaiting() != 0) {
    const char byte = static_cast<char>(line_->readChar());
    remoteKeys_.feed(std::string_view(&byte, 1), now);
    taken = true;
  }
  // Any byte is a key for the idle count, even a sequence no screen acts on.
  if (taken) host_.keyTaken();
  return remoteKeys_.takeKey();
}

void Terminal::fieldMarker(int row, int col, int width) {
  std::string marker(static_cast<std::size_t>(width > 0 ? width : 0), '\xB1');
  localColour(15, 0);
  localAt(row, col);
  localWrite(marker);
  localAt(row, col);
  send(ansiAt(row, col) + marker);
  // The marker moved the caller's cursor, so an empty text brings it back to the field's start in
  // colour 15.
  send(ansiText(row, col, 15, ""));
}

void Terminal::fieldAppend(char ch, int maximum, int row, int col) {
  // A full field drops the character without redrawing.
  if (static_cast<int>(entryField.size()) >= maximum) return;
  entryField.push_back(ch);
  localColour(palette[15]);
  localAt(row, col);
  // The whole entry is rewritten each time, so row and col are the field's start, not the place of
  // the new character.
  localWrite(entryField);
  send(ansiText(row, col, 15, entryField));
}

std::string blanks(int n) { return std::string(static_cast<std::size_t>(n > 0 ? n : 0), ' '); }

std::string ansiClearRow(int row, int width) { return ansiAt(row, 1) + blanks(width); }

std::string ansiText(int row, int col, int colour, std::string_view text) {
  return ansiAt(row, col) + ansiColour(colour) + std::string(text);
}

std::string ansiAt(int row, int col) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "f";
}

std::string ansiColour(int colour) {
  // PC colours count blue as 1 and red as 4, ANSI the other way round. Colour 12 has the bright
  // bit and index 4, giving "ESC[1;31m"; blinking is masked off, so 31 is sent like 15.
  static constexpr int kAnsiIndex[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  int c = colour & 15;
  return std::string("\x1b[") + (c >= 8 ? "1;3" : "0;3") + std::to_string(kAnsiIndex[c & 7]) + "m";
}

}  // namespace kestamor
