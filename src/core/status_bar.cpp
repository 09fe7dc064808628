#include "core/status_bar.h"

#include "core/door.h"

namespace kestamor {

// Placeholder until this screen is built.
void drawStatusBar(Door&) {}

}  // namespace kestamor
