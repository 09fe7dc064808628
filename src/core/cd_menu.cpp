#include "core/cd_menu.h"

#include <string>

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
  m.pageOffset = 6;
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
      m.pageOffset = static_cast<std::int16_t>(6 * m.page);
    }
  } else if (m.pendingScan == kScanUp) {
    --m.page;
    if (m.page < 1) {
      m.page = 1;
    } else {
      drawPage(door);
      m.pageOffset = static_cast<std::int16_t>(6 * m.page);
    }
  }
}

Entry keyLoop(Door& door) {
  Terminal& term = door.term;
  CdMenuState& m = door.menu;
  for (;;) {
    bool gotKey = false;
    std::string k = term.localKey();
    if (!k.empty()) {
      gotKey = true;
      char c = k[0];
      if (k.size() == 1) {
        if (c == kEsc || upper(c) == 'Q') exitSequence(door);
        if (c >= '1' && c <= '6') {
          appendDigit(door, c);
        } else if (c == kEnter) {
          if (!term.entryField.empty()) return Entry::selectCd;
        } else if (upper(c) == 'S') {
          localRedraw(door);
          keepPagesInStep(door);
        } else if (upper(c) == 'H') {
          return Entry::showHelp;
        } else if (upper(c) == 'D') {
          return Entry::downloadLocal;
        } else if (c == kBackspace) {
          return Entry::promptRestart;
        }
      } else if (k.size() == 2) {
        m.pendingScan = static_cast<unsigned char>(k[1]);
        if (m.pendingScan == kScanAltD) {
          m.pendingScan = 0;
          operatorShell(door, door.call.sysopName, door.call.local);
          remotePromptRedraw(door);
          localRedraw(door);
          return Entry::promptRestart;
        }
      }
    }
    if (!door.call.local) {
      std::string r = term.remoteKey();
      if (r.size() == 2) {
        // The caller's cursor keys: up and down page like A and B, as the
        // menu shows them; every other one is ignored.
        gotKey = true;
        const int scan = static_cast<unsigned char>(r[1]);
        if (scan == kScanUp || scan == kScanDown) m.pendingScan = scan;
      } else if (!r.empty()) {
        gotKey = true;
        char c = r[0];
        if (c == kEsc || upper(c) == 'Q') exitSequence(door);
        if (c >= '1' && c <= '6') {
          appendDigit(door, c);
        } else if (c == kBackspace) {
          return Entry::promptRestart;
        } else if (c == kEnter) {
          if (!term.entryField.empty()) return Entry::selectCd;
        } else if (upper(c) == 'S') {
          remoteRedraw(door);
          keepPagesInStep(door);
          // The caller's screen shows the empty marker again; a digit still
          // in the field is shown so that ENTER does what the caller sees.
          if (!term.entryField.empty()) term.send(ansiText(21, 23, 15, term.entryField));
        } else if (upper(c) == 'B') {
          m.pendingScan = kScanDown;
        } else if (upper(c) == 'A') {
          m.pendingScan = kScanUp;
        } else if (upper(c) == 'H') {
          return Entry::showHelp;
        } else if (upper(c) == 'D') {
          return Entry::downloadRemote;
        }
      }
    }
    pageBy(door);
    m.pendingScan = 0;
    // Nothing came from either side: wait for a key, a byte or the next
    // tick instead of spinning.
    if (!gotKey) door.idle();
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
  m.pageOffset = 6;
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
