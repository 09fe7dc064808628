#include "core/main_flow.h"

#include "core/door.h"
#include "core/exit.h"

namespace kestamor {

void runMainFlow(Door& door, Entry start) {
  Entry next = start;
  for (;;) {
    try {
      EntryHandler handler = door.entries[static_cast<std::size_t>(next)];
      // An entry without a screen means the door cannot go on: end orderly.
      if (handler == nullptr) exitSequence(door);
      next = handler(door);
    } catch (const Reenter& r) {
      next = r.entry;
    }
  }
}

}  // namespace kestamor
