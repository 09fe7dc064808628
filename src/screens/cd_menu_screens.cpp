/*
 * Draws the CD menu twice from the same frame strings and CD table: with positioned writes on the
 * local screen, and as ANSI sequences for the caller. The whole-menu functions lay down the frame
 * with CDs 1 to 6; the page functions then overwrite only the titles and the page number, so they
 * need the menu to be on the screen already. Both rely on the same fixed coordinates, with slot k
 * on row 12 + k and its title from column 12. Titles pass through normaliseCdSlot first, which can
 * write blanks back into the table.
 */
#include "screens/cd_menu_screens.h"

#include <string_view>
#include <vector>

#include "core/door.h"
#include "core/config_files.h"

namespace kestamor {

namespace {

// The box characters of the menu, in code page 437.
constexpr char kDoubleDownRight = '\xD6';  // ╓
constexpr char kLine = '\xC4';             // ─
constexpr char kTeeLeft = '\xB4';          // ┤
constexpr char kTeeRight = '\xC3';         // ├
constexpr char kTeeDown = '\xC2';          // ┬
constexpr char kCornerDownLeft = '\xBF';   // ┐
constexpr char kDoubleBar = '\xBA';        // ║
constexpr char kBar = '\xB3';              // │
constexpr char kDoubleUpRight = '\xC8';    // ╚
constexpr char kDoubleLine = '\xCD';       // ═
constexpr char kDoubleTeeUp = '\xCF';      // ╧
constexpr char kCornerUpLeft = '\xBE';     // ╛

// n must not be negative: the cast would turn it into an enormous length.
std::string rep(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

// The leading 0 resets the attributes, so the bold of the light blue does not carry over into blue
// or grey.
const std::string kBlueRemote = "\x1b[0;34m";
const std::string kGreyRemote = "\x1b[0;37m";
const std::string kLightBlueRemote = "\x1b[1;34m";

// Cuts a long entry but does not pad a short one, so a redraw has to blank the 32 columns first.
std::string title(const std::string& entry) { return entry.substr(0, 32); }

// Every full frame row is 68 columns wide, here 1+3+1+8+1+34+1+18+1 and in the empty row
// 1+47+1+18+1. Starting at column 6, the right edge falls on column 73. The gap of 8 between the
// tees, columns 11 to 18, is where the page number goes.
std::string frameTop() {
  return kDoubleDownRight + rep(kLine, 3) + kTeeLeft + blanks(8) + kTeeRight + rep(kLine, 34) + kTeeDown +
         rep(kLine, 18) + kCornerDownLeft;
}
std::string frameEmptyRow() { return kDoubleBar + blanks(47) + kBar + blanks(18) + kBar; }
std::string frameBottom() {
  return kDoubleUpRight + rep(kDoubleLine, 47) + kDoubleTeeUp + rep(kDoubleLine, 18) + kCornerUpLeft;
}
std::string rule() { return rep(kLine, 77); }

// The two small frames that hold the arrows.
std::string arrowBoxTop() { return kDoubleDownRight + rep(kLine, 3) + kCornerDownLeft; }
std::string arrowBoxMiddle() { return kDoubleBar + blanks(3) + kBar; }
std::string arrowBoxBottom() { return kDoubleUpRight + rep(kDoubleLine, 3) + kCornerUpLeft; }
// Slots 1 to 3 make up the upper box and 4 to 6 the lower one. The middles are slots 2 and 5,
// screen rows 14 and 17, where the arrows are written later.
std::string arrowBox(int slot) {
  switch (slot % 3) {
    case 1: return arrowBoxTop();
    case 2: return arrowBoxMiddle();
    default: return arrowBoxBottom();
  }
}

// Columns 46 to 73 of slot rows 1 to 6 on the local screen.
std::string localSlotRight(int slot) {
  // Indexed by the slot number itself, with entry 0 as filler, so slot must stay within 1 to 6.
  // Each text fills the 18 columns between the bars.
  static constexpr std::string_view kMenu[7] = {
      "", "                  ", "    [D]ownload    ", "    [S]creen      ",
      "    [H]elp        ", "    [Q]uit to BBS ", "                  "};
  return arrowBox(slot) + blanks(3) + kBar + std::string(kMenu[slot]) + kBar;
}

// The same part as the caller's screen has it: the key letter in grey, one
// column further left.
std::string remoteSlotRight(int slot) {
  // Colour sequences take up no column, so the visible width is 4 + 1 + 1 + 12 = 18 before the
  // bar. A new entry needs a rest of exactly 12 characters to keep the right edge straight.
  auto entry = [](char key, std::string_view rest) {
    return "   [" + kGreyRemote + key + kBlueRemote + "]" + std::string(rest) + kBar;
  };
  std::string menu;
  switch (slot) {
    case 2: menu = entry('D', "ownload     "); break;
    case 3: menu = entry('S', "creen       "); break;
    case 4: menu = entry('H', "elp         "); break;
    case 5: menu = entry('Q', "uit to BBS  "); break;
    default: menu = blanks(18) + kBar; break;
  }
  return arrowBox(slot) + blanks(3) + kBar + menu;
}

}  // namespace

// The rows are built on the first call and the same array is returned from then on.
const std::array<std::string, 5>& cdMenuBanner() {
  // '#' is a stroke, ':' its shadow.
  static const std::array<std::string, 5> banner = [] {
    const std::array<std::string_view, 5> art = {
        "##: ##: ######:  #####: ######:  ####:  ##:  ##:  ####:  #####:",
        "##:##:  ##:     ##:       ##:   ##: ##: ###:###: ##: ##: ##: ##:",
        "####:   #####:   ####:    ##:   ######: ##:#:##: ##: ##: #####:",
        "##:##:  ##:         ##:   ##:   ##: ##: ##:  ##: ##: ##: ##:##:",
        "##: ##: ######: #####:    ##:   ##: ##: ##:  ##:  ####:  ##: ##:",
    };
    std::array<std::string, 5> rows;
    for (std::size_t r = 0; r < art.size(); ++r)
      for (char c : art[r]) rows[r].push_back(c == '#' ? '\xDB' : c == ':' ? '\xB1' : ' ');
    return rows;
  }();
  return banner;
}

// The reference points into the table or to a shared blank string, so it must not be kept across a
// change to the table's size. Callers take a copy through title().
const std::string& normaliseCdSlot(Door& door, int index) {
  static const std::string kBlankSlot(32, ' ');
  std::vector<std::string>& table = door.config.cdLines;
  // The table holds entries 1 to 2000; a page can reach past its end.
  if (index < 1 || static_cast<std::size_t>(index) >= table.size()) return kBlankSlot;
  std::string& entry = table[static_cast<std::size_t>(index)];
  if (cleanLine(entry).empty()) entry = kBlankSlot;
  return entry;
}

void drawCdMenuLocal(Door& door, std::int16_t page) {
  Terminal& t = door.term;
  const auto& pal = t.palette;
  // Replaces empty entries before the titles are read straight from the table further down. That
  // direct read has no bounds check, so the table must hold entries 1 to 6.
  for (int k = 1; k <= 6; ++k) normaliseCdSlot(door, k);
  t.localClear();
  t.localColour(pal[9], 0);
  t.localAt(1, 1);
  t.localWrite("", true);
  for (const std::string& row : cdMenuBanner()) t.localWrite(blanks(7) + row, true);
  t.localWrite("", true);

  t.localColour(7);
  t.localWrite(blanks(4) + "Kestamor", true);
  t.localColour(15);
  t.localWrite(rule(), true);
  t.localColour(pal[5]);
  t.localWrite(blanks(24) + "Please Select a CD to view", true);

  t.localColour(pal[1]);
  t.localWrite(blanks(5) + frameTop(), true);
  t.localWrite(blanks(5) + frameEmptyRow(), true);
  // The 39 blanks leave room for number and title; 5 + 1 + 39 = 45, so the right part starts at
  // column 46.
  for (int k = 1; k <= 6; ++k) t.localWrite(blanks(5) + kDoubleBar + blanks(39) + localSlotRight(k), true);
  t.localWrite(blanks(5) + frameEmptyRow(), true);
  t.localWrite(blanks(5) + frameBottom(), true);

  t.localColour(pal[5]);
  t.localWrite(blanks(5) + "Enter CD number: \xB1 Then press ENTER", true);
  t.localColour(15);
  t.localWrite(rule(), true);

  // The frame went out in a single colour. What has a colour of its own is now written over it by
  // position.
  t.localColour(pal[9]);
  for (int k = 1; k <= 6; ++k) {
    t.localAt(12 + k, 9);
    t.localWrite(std::to_string(k) + ".");
  }
  t.localColour(7);
  for (int k = 1; k <= 6; ++k) {
    t.localAt(12 + k, 12);
    t.localWrite(title(door.config.cdLines[static_cast<std::size_t>(k)]));
  }
  // The keys are repeated in grey on rows 14 to 17. The bar is at column 54, then come four blanks
  // and the bracket, which puts the letter at column 60.
  const char keys[4] = {'D', 'S', 'H', 'Q'};
  for (int i = 0; i < 4; ++i) {
    t.localAt(14 + i, 60);
    t.localWrite(std::string(1, keys[i]));
  }
  // Column 48 is the centre of the arrow box, whose inside spans columns 47 to 49.
  t.localAt(14, 48);
  t.localWrite("\x18");
  t.localAt(17, 48);
  t.localWrite("\x19");

  t.localColour(pal[9]);
  t.localAt(11, 11);
  t.localWrite(" Page" + numberForm(page) + " ");
}

// Does not check for a local call itself, unlike sendCdPageRemote.
void sendCdMenuRemote(Door& door) {
  Terminal& t = door.term;
  for (int k = 1; k <= 6; ++k) normaliseCdSlot(door, k);
  t.send("\x1b[2J\r\n");
  t.send("\x1b[1B");
  int row = 2;
  for (const std::string& line : cdMenuBanner()) t.send(ansiAt(row++, 7) + kLightBlueRemote + line);
  t.send("\x1b[8;7f" + kGreyRemote + "Kestamor");
  t.send("\x1b[9;1f\x1b[1;37m" + rule());
  t.send("\x1b[10;25f\x1b[0;35mPlease Select a CD to view!");
  t.send("\x1b[11;6f" + kBlueRemote + frameTop());
  t.send("\x1b[11;12f" + kLightBlueRemote + "Page 1");
  t.send("\x1b[12;6f" + kBlueRemote + frameEmptyRow());
  for (int k = 1; k <= 6; ++k) {
    // With a title of 32 columns the cursor ends at 12 + 32 = 44, and the two-column skip brings
    // it to 46, where the right part begins.
    t.send(ansiAt(12 + k, 6) + kBlueRemote + kDoubleBar + "  " + std::to_string(k) + ". " + kGreyRemote +
           title(door.config.cdLines[static_cast<std::size_t>(k)]) + "\x1b[2C" + kBlueRemote + remoteSlotRight(k));
  }
  t.send("\x1b[19;6f" + kBlueRemote + frameEmptyRow());
  t.send("\x1b[20;6f" + kBlueRemote + frameBottom());
  t.send("\x1b[14;48f" + kGreyRemote + "\x18");
  t.send("\x1b[17;48f" + kGreyRemote + "\x19");
  t.send("\x1b[21;6f\x1b[0;35mEnter CD number: \xB1 Then press ENTER");
  t.send("\x1b[22;1f\x1b[1;37m" + rule());
  // Puts the cursor back on the shaded cell after the prompt (6 + 17 = 23), in bright white, so
  // that typing starts there and not behind the rule.
  t.send("\x1b[21;23f\x1b[1;37m");
}

void showCdPageLocal(Door& door, std::int16_t offset, std::int16_t page) {
  Terminal& t = door.term;
  std::array<std::string, 6> slots;
  // Offset 6 gives entries 7 to 12. The sum is an int, so a large offset does not wrap, and slots
  // past the table's end come back blank.
  for (int k = 1; k <= 6; ++k) slots[static_cast<std::size_t>(k - 1)] = title(normaliseCdSlot(door, offset + k));
  t.localColour(t.palette[9]);
  t.localAt(11, 11);
  t.localWrite(" Page" + numberForm(page) + " ");
  t.localAt(13, 1);
  t.localColour(7);
  for (int k = 1; k <= 6; ++k) {
    t.localAt(12 + k, 12);
    t.localWrite(blanks(32));
  }
  for (int k = 1; k <= 6; ++k) {
    t.localAt(12 + k, 12);
    t.localWrite(slots[static_cast<std::size_t>(k - 1)]);
  }
}

void sendCdPageRemote(Door& door, std::int16_t offset, std::int16_t page) {
  if (door.call.local) return;
  Terminal& t = door.term;
  std::array<std::string, 6> slots;
  for (int k = 1; k <= 6; ++k) slots[static_cast<std::size_t>(k - 1)] = title(normaliseCdSlot(door, offset + k));
  // Clears the old titles first, since a shorter new one would leave the end of the old one
  // standing.
  for (int k = 1; k <= 6; ++k) t.send(ansiAt(12 + k, 12) + blanks(32));
  // Only the title columns: the rest of a CD line (off-line flag, level,
  // path) would run over the frame and is not the caller's to see.
  for (int k = 1; k <= 6; ++k) t.send(ansiAt(12 + k, 12) + kGreyRemote + slots[static_cast<std::size_t>(k - 1)]);
  t.send("\x1b[11;12f" + kLightBlueRemote + "Page" + numberForm(page) + " ");
  // The updates above moved the caller's cursor, so it returns to the input cell.
  t.send("\x1b[21;23f");
}

void showCdPage(Door& door, std::int16_t offset, std::int16_t page) {
  showCdPageLocal(door, offset, page);
  sendCdPageRemote(door, offset, page);
}

}  // namespace kestamor
