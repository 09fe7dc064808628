#pragma once
// Texts written the way the door's documentation writes them: "ESC" for the
// escape byte and the box-drawing glyphs as themselves; turned into the CP437
// bytes the door sends. Lets a test state an expected string independently
// of the code that builds it.
#include <string>
#include <string_view>

namespace kestamor::test {

std::string notation(std::string_view text);

}  // namespace kestamor::test
