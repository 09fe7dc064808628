#include "core/status_bar.h"

#include "core/config_files.h"
#include "core/door.h"

namespace kestamor {
namespace {

// From column 2 to the end of the row.
void writeRow(Terminal& term, const std::string& text) { term.localWrite(std::string_view(text).substr(0, 79)); }

}  // namespace

void drawStatusBar(Door& door) {
  Terminal& term = door.term;
  const CallState& call = door.call;
  // Black on white on every display: not taken from the palette.
  term.localColour(0, 7);
  const std::string blanks(80, ' ');
  term.localAt(24, 1);
  term.localWrite(blanks);
  term.localAt(25, 1);
  term.localWrite(blanks);
  // Written as they stand: a long name pushes the rest of the row along, and
  // what passes column 80 is not shown (it must not spill into row 25).
  term.localAt(24, 2);
  writeRow(term, call.userName + "    Baud " + call.lineSpeed + "    Sec. Level " + call.securityLevel +
                  "       [Q]uit    Alt-[D]os");
  term.localAt(25, 2);
  writeRow(term, call.minutesLeftText + " Minutes Remaining      Bytes Avail: " + call.bytesAvailable +
                  "      Files Avail: " + numberForm(call.filesAvailable));
  term.localColour(term.palette[1], term.palette[0]);
}

void redrawStatusBar(Door& door) {
  Terminal& term = door.term;
  const int row = term.screen.cursorRow, col = term.screen.cursorCol;
  const std::uint8_t attr = term.currentAttr();
  drawStatusBar(door);
  term.localAt(row, col);
  term.localColour(attr & 0x80 ? (attr & 15) + 16 : attr & 15, (attr >> 4) & 7);
}

}  // namespace kestamor
