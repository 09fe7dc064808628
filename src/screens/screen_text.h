#pragma once
// The key loop shared by the catalogue's screens.
#include <optional>
#include <string>
#include <string_view>

#include "core/door.h"
#include "term/keys.h"

namespace kestamor {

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

}  // namespace kestamor
