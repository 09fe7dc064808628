#pragma once
// The file and archive viewer: lists an archive (ZIP, LZH, ARJ or ARC) page
// by page on both screens; from the listing the caller reads one member as
// text, downloads one member on its own, shows the listing again or goes
// back.
#include <string>
#include <string_view>

namespace kestamor {

class Door;

void viewArchive(Door& door, const std::string& path);

// True when the name ends in an extension that is not text to read.
bool isBinaryName(std::string_view name);
// The text after the last blank; the text itself without blanks; empty when
// it ends with a blank.
std::string lastWord(std::string_view text);

}  // namespace kestamor
