#pragma once
#include <string>
#include <string_view>

namespace kestamor {

class Door;

// The line editor on row 23 for the text prompts. mode "Show" asks for a
// file to view ("Enter file to view: "), "@" takes one key without echo, and
// any other mode is the prompt text itself. The caller draws the first
// prompt; the editor echoes the text as typed and returns it in capitals
// once Enter ends a non-empty text; in mode "@" the first key (Enter too) is
// the answer. The escape key returns "\x1b" at any time. Backspace (from
// either side) takes back a character, and from two characters empties the
// text. A text whose first character is not from "!" to "_" or a code page
// 437 character above 127 (but 255, a blank) starts again empty, so a
// leading blank cannot be typed.
std::string promptInput(Door& door, std::string_view mode, int maximum);

}  // namespace kestamor
