#pragma once
// Small drawing and key-loop helpers shared by the catalogue's screens.
#include <optional>
#include <string>
#include <string_view>

#include "core/door.h"

namespace kestamor {

inline const std::string kBlanks78(78, ' ');

// Writes text at (row, col) locally without running past column 80, so a
// catalogue line of any length never spills onto the rows below it (the
// prompt row or the status bar).
void writeClipped(Terminal& term, int row, int col, std::string_view text, bool endLine = false);

// Row 23 cleared with `blanks` blanks and the text written there on both
// screens: locally in the input colour (palette entry 15), remotely bright
// white.
void rowNotice(Door& door, std::string_view text, std::size_t blanks);

// The polling shape of the browsing screens: each pass takes one local key
// and, in a remote call, one waiting character from the line, local first;
// each goes to handle, which returns a value to leave the loop. A pass
// without a key blocks until something happens (never spins).
template <class Result, class Handle>
Result keyLoop(Door& door, Handle&& handle) {
  for (;;) {
    std::string k = door.term.localKey();
    if (!k.empty()) {
      if (std::optional<Result> r = handle(k)) return *r;
    }
    std::string rk = door.term.remoteKey();
    if (!rk.empty()) {
      if (std::optional<Result> r = handle(rk)) return *r;
    }
    if (k.empty() && rk.empty()) door.idle();
  }
}

constexpr char kEsc = 27;
constexpr char kEnter = 13;
constexpr char kBackspace = 8;

// The one character of an ordinary key; 0 for an extended local key (NUL and
// a scan code), which no browsing screen acts on.
inline char plainKey(const std::string& key) { return key.size() == 1 ? key[0] : '\0'; }

}  // namespace kestamor
