/*
 * Collects a CD number on row 23 and passes it to openCd, which applies the same rules as a choice
 * from the menu page. The typed text lives only in goToCd, and the row is redrawn after each
 * change.
 */
#include "screens/cd_by_number.h"

#include <string>

#include "core/door.h"
#include "platform/parse_integer.h"
#include "screens/cd_selection.h"
#include "screens/screen_text.h"

namespace kestamor {
namespace {

constexpr std::string_view kPrompt = "Go to CD number: ";
// Four digits reach CD 9999, more than a CD table holds.
constexpr std::size_t kMaxDigits = 4;

void drawPrompt(Door& door, const std::string& typed) {
  Terminal& t = door.term;
  t.rowText({.row = 23, .col = 6, .colour = t.palette[15], .text = std::string(kPrompt) + typed});
}

void clearPrompt(Door& door) {
  Terminal& t = door.term;
  t.rowText({.row = 23, .colour = t.palette[15], .text = ""});
}

}  // namespace

Entry goToCd(Door& door) {
  std::string typed;
  drawPrompt(door, typed);
  // Typed digits give 0 to 9999, so -1 cannot be mistaken for a number.
  constexpr int kNone = -1;
  const int chosen = keyLoop<int>(door, [&](const std::string& key) -> std::optional<int> {
    const char c = plainKey(key);
    if (c == kEsc) return kNone;
    if (c == kEnter) return typed.empty() ? kNone : parseInteger(typed);
    if (c == kBackspace) {
      if (!typed.empty()) typed.pop_back();
      drawPrompt(door, typed);
      return std::nullopt;
    }
    // A fifth digit is ignored: "1234" stays 1234.
    if (c >= '0' && c <= '9' && typed.size() < kMaxDigits) {
      typed += c;
      drawPrompt(door, typed);
    }
    return std::nullopt;
  });
  // Cleared first because openCd saves the screen and may restore it later.
  clearPrompt(door);
  if (chosen == kNone) return Entry::markerRedraw;
  // A number outside the table, such as 0, comes back from openCd as promptRestart.
  return openCd(door, chosen);
}

}  // namespace kestamor
