#include "core/cd_menu.h"

#include <optional>
#include <string>
#include <string_view>

#include "core/door.h"
#include "core/exit.h"
#include "core/operator_shell.h"
#include "core/status_bar.h"
#include "term/keys.h"

namespace kestamor {

namespace {

constexpr int kScanUp = 72;
constexpr int kScanDown = 80;
constexpr int kScanAltD = 32;

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::int16_t offsetOf(std::int16_t page) { return static_cast<std::int16_t>(6 * (page - 1)); }

void drawPage(Door& door) {
  CdMenuState& m = door.menu;
  std::int16_t offset = offsetOf(m.page);
  if (door.menuScreens.pageLocal) door.menuScreens.pageLocal(door, offset, m.page);
  if (!door.call.local && door.menuScreens.pageRemote) door.menuScreens.pageRemote(door, offset, m.page);
  m.localShown = m.page;
  m.remoteShown = m.page;
}

// The page counter rules: a screen that shows another page of the menu than
// the counter is given the counter's page again, so that what the caller
// sees is what CD selection counts with.
void keepPagesInStep(Door& door) {
  CdMenuState& m = door.menu;
  std::int16_t offset = offsetOf(m.page);
  if (m.localShown != m.page) {
    if (door.menuScreens.pageLocal) door.menuScreens.pageLocal(door, offset, m.page);
    m.localShown = m.page;
  }
  if (!door.call.local && m.remoteShown != m.page) {
    if (door.menuScreens.pageRemote) door.menuScreens.pageRemote(door, offset, m.page);
    m.remoteShown = m.page;
  }
}

// Step 3 of menuEntry: the local screen alone, on page 1.
void localRedraw(Door& door) {
  CdMenuState& m = door.menu;
  door.term.fieldClear();
  m.page = 1;
  if (door.menuScreens.drawLocal) door.menuScreens.drawLocal(door, 1);
  m.localShown = 1;
  drawStatusBar(door);
}

// The caller's screen alone; it always shows page 1.
void remoteRedraw(Door& door) {
  if (door.call.local) return;
  if (door.menuScreens.sendRemote) door.menuScreens.sendRemote(door);
  door.menu.remoteShown = 1;
}

void appendDigit(Door& door, char c) { door.term.fieldAppend(c, 1, 21, 23); }

// Step 18 of the key loop: one page down or up, when there is one.
void pageBy(Door& door) {
  CdMenuState& m = door.menu;
  if (m.pendingScan == kScanDown) {
    ++m.page;
    // One empty page may follow the last CDs, never more.
    if (6 * m.page > door.config.cdCount + 6) {
      --m.page;
    } else {
      drawPage(door);
    }
  } else if (m.pendingScan == kScanUp) {
    --m.page;
    if (m.page < 1) {
      m.page = 1;
    } else {
      drawPage(door);
    }
  }
}

// Which keyboard a key came from: the local one, or the caller's line.
enum class Side { local, caller };

// What a plain key of the CD menu does; nothing to stay in the key loop.
using KeyAction = std::optional<Entry> (*)(Door& door, Side side, char key);

struct MenuKey {
  std::string_view keys;  // the key's characters (letters in capitals: both cases count)
  bool local;             // taken from the local keyboard
  bool caller;            // taken from the caller's line
  KeyAction act;
};

std::optional<Entry> leave(Door& door, Side, char) { exitSequence(door); }

std::optional<Entry> digit(Door& door, Side, char key) {
  appendDigit(door, key);
  return std::nullopt;
}

std::optional<Entry> enter(Door& door, Side, char) {
  if (door.term.entryField.empty()) return std::nullopt;
  return Entry::selectCd;
}

std::optional<Entry> redraw(Door& door, Side side, char) {
  if (side == Side::local) {
    localRedraw(door);
    keepPagesInStep(door);
    return std::nullopt;
  }
  remoteRedraw(door);
  keepPagesInStep(door);
  // The caller's screen shows the empty marker again; a digit still in the
  // field is shown so that ENTER does what the caller sees.
  Terminal& term = door.term;
  if (!term.entryField.empty()) term.send(ansiText(21, 23, 15, term.entryField));
  return std::nullopt;
}

std::optional<Entry> help(Door&, Side, char) { return Entry::showHelp; }

// The sysop's download restores the local screen itself and leaves the
// caller's menu as it is; the caller's is followed by the whole menu.
std::optional<Entry> download(Door&, Side side, char) {
  return side == Side::local ? Entry::downloadLocal : Entry::downloadRemote;
}

std::optional<Entry> restart(Door&, Side, char) { return Entry::promptRestart; }

std::optional<Entry> pageDown(Door& door, Side, char) {
  door.menu.pendingScan = kScanDown;
  return std::nullopt;
}

std::optional<Entry> pageUp(Door& door, Side, char) {
  door.menu.pendingScan = kScanUp;
  return std::nullopt;
}

std::optional<Entry> findInLibrary(Door&, Side, char) { return Entry::findInLibrary; }
std::optional<Entry> goToCd(Door&, Side, char) { return Entry::goToCd; }

constexpr char kEscKey[] = {kEsc, 'Q', '\0'};
constexpr char kEnterKey[] = {kEnter, '\0'};
constexpr char kBackspaceKey[] = {kBackspace, '\0'};

// The plain keys of both keyboards. A and B page only from the caller's
// side: locally the cursor keys do that.
constexpr MenuKey kMenuKeys[] = {
    {kEscKey, true, true, leave},
    {"123456", true, true, digit},
    {kEnterKey, true, true, enter},
    {"S", true, true, redraw},
    {"H", true, true, help},
    {"D", true, true, download},
    {kBackspaceKey, true, true, restart},
    {"B", false, true, pageDown},
    {"A", false, true, pageUp},
    {"F", true, true, findInLibrary},
    {"N", true, true, goToCd},
};

// One plain key from either side.
std::optional<Entry> plainMenuKey(Door& door, Side side, char c) {
  const char u = upper(c);
  for (const MenuKey& k : kMenuKeys) {
    if (!(side == Side::local ? k.local : k.caller)) continue;
    if (u == '\0' || k.keys.find(u) == std::string_view::npos) continue;
    return k.act(door, side, c);
  }
  return std::nullopt;
}

// An extended key (NUL and a scan code). Locally any scan code is kept for
// the paging step, and Alt-D hands the machine to the operator; from the
// caller only the cursor keys up and down count, paging like A and B.
std::optional<Entry> extendedMenuKey(Door& door, Side side, int scan) {
  CdMenuState& m = door.menu;
  if (side == Side::caller) {
    if (scan == kScanUp || scan == kScanDown) m.pendingScan = scan;
    return std::nullopt;
  }
  m.pendingScan = scan;
  if (scan != kScanAltD) return std::nullopt;
  m.pendingScan = 0;
  operatorShell(door, door.call.sysopName, door.call.local);
  remotePromptRedraw(door);
  localRedraw(door);
  return Entry::promptRestart;
}

std::optional<Entry> menuKey(Door& door, Side side, const std::string& k) {
  if (k.size() == 1) return plainMenuKey(door, side, k[0]);
  if (k.size() == 2) return extendedMenuKey(door, side, static_cast<unsigned char>(k[1]));
  return std::nullopt;
}

Entry keyLoop(Door& door) {
  CdMenuState& m = door.menu;
  for (;;) {
    std::string k = door.term.localKey();
    if (std::optional<Entry> next = menuKey(door, Side::local, k)) return *next;
    std::string r;
    if (!door.call.local) {
      r = door.term.remoteKey();
      if (std::optional<Entry> next = menuKey(door, Side::caller, r)) return *next;
    }
    pageBy(door);
    m.pendingScan = 0;
    // Nothing came from either side: wait for a key, a byte or the next
    // tick instead of spinning.
    if (k.empty() && r.empty()) door.idle();
  }
}

}  // namespace

Entry menuEntry(Door& door) {
  if (door.call.autoLogoff != 0) exitSequence(door);
  door.call.idleMinutes = 0;
  localRedraw(door);
  remoteRedraw(door);
  return Entry::promptRestart;
}

Entry promptRestart(Door& door) {
  door.term.fieldClear();
  if (door.call.autoLogoff != 0) exitSequence(door);
  CdMenuState& m = door.menu;
  m.page = 1;
  m.pendingScan = 0;
  keepPagesInStep(door);
  return Entry::markerRedraw;
}

Entry markerRedraw(Door& door) {
  door.term.fieldMarker(21, 23, 1);
  return keyLoop(door);
}

void remotePromptRedraw(Door& door) {
  if (door.call.local) return;
  Terminal& term = door.term;
  term.send(ansiClearRow(21, 78));
  term.send(ansiClearRow(23, 78));
  term.send(ansiText(21, 6, 7, "Enter CD number: \xB1 Then press ENTER"));
  term.send(ansiText(21, 23, 15, ""));
}

}  // namespace kestamor
