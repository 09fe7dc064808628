#include "actions/search.h"

#include "core/door.h"

namespace kestamor {

// Placeholder until this is built.
void searchFiles(Door&) {}

}  // namespace kestamor
