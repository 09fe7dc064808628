/*
 * Places text at fixed screen positions; a row notice passes through the clipping writer locally
 * and goes out as ANSI sequences remotely.
 */
#include "catalog/screen_text.h"

#include "platform/screen_model.h"

namespace kestamor {

void writeClipped(Terminal& term, int row, int col, std::string_view text, bool endLine) {
  // With 80 columns, column 78 leaves room for 3 characters; further right, 0 stops a negative
  // difference becoming a huge size.
  std::size_t room = col <= ScreenModel::kCols ? static_cast<std::size_t>(ScreenModel::kCols - col + 1) : 0;
  term.localAt(row, col);
  term.localWrite(text.substr(0, room), endLine);
}

void rowNotice(Door& door, std::string_view text, std::size_t blanks) {
  Terminal& t = door.term;
  t.localColour(t.palette[15]);
  t.localAt(23, 1);
  t.localWrite(std::string(blanks, ' '));
  writeClipped(t, 23, 1, text);
  t.send("\x1b[23;1f" + std::string(blanks, ' '));
  // The blanks moved the cursor, so the position is sent again.
  t.send("\x1b[23;1f\x1b[1;37m" + std::string(text));
}

}  // namespace kestamor
