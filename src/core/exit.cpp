#include "core/exit.h"

#include "core/door.h"

namespace kestamor {

// Placeholder until the exit sequence is built: ends the call at once.
void exitSequence(Door& door) {
  door.ending = true;
  throw CallEnded{};
}

void hangUp(Door& door) {
  door.hangingUp = true;
  door.ending = true;
  throw CallEnded{};
}

}  // namespace kestamor
