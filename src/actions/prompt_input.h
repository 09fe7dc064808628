#pragma once
#include <string>
#include <string_view>

namespace kestamor {

class Door;

// The line editor of the text prompts ("Show", "@", or a prompt text).
std::string promptInput(Door& door, std::string_view mode, int maximum);

}  // namespace kestamor
