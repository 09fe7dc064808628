#include "actions/prompt_input.h"

#include "core/door.h"

namespace kestamor {

// Placeholder until this is built.
std::string promptInput(Door&, std::string_view, int) { return {}; }

}  // namespace kestamor
