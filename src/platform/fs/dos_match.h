#pragma once
// Name comparisons as DOS makes them: letters A-Z match either case (bytes
// above 127 only themselves), "*" and "?" are wildcards, and a disc mounted
// without name mapping shows "GAME.ZIP;1" for GAME.ZIP.
#include <string_view>

namespace kestamor {

bool equalsIgnoringCase(std::string_view a, std::string_view b);
// The name without an ISO version suffix: "GAME.ZIP;1" -> "GAME.ZIP",
// "README.;1" -> "README"; any other name unchanged.
std::string_view stripVersion(std::string_view name);
// "*" matches any run of characters, "?" exactly one; case as above. A
// pattern ending in ".*" also matches a name without a dot ("*.*" matches
// every name, "GAME.*" matches GAME).
bool wildcardMatch(std::string_view pattern, std::string_view name);

}  // namespace kestamor
