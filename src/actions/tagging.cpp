#include "actions/tagging.h"

#include "core/door.h"

namespace kestamor {

// Placeholder until this is built.
void checkTag(Door&, std::string_view) {}
void addTag(Door&) {}

}  // namespace kestamor
