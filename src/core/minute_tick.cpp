#include "core/minute_tick.h"

#include "core/door.h"

namespace kestamor {

// Placeholder until the minute tick is built.
void minuteTick(Door&) {}

}  // namespace kestamor
