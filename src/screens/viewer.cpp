#include "screens/viewer.h"

#include "core/door.h"

namespace kestamor {

// Placeholder until this screen is built.
void viewArchive(Door&, const std::string&) {}

}  // namespace kestamor
