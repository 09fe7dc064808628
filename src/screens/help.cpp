#include "screens/help.h"

#include "core/door.h"

namespace kestamor {

// Placeholder until this screen is built.
void showHelp(Door&) {}

}  // namespace kestamor
