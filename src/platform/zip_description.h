#pragma once
// The description an archive carries for itself: FILE_ID.DIZ, else
// DESC.SDI, at the top of a ZIP archive (either case). Paths are Linux paths.
#include <optional>
#include <string>

namespace kestamor {

// The member's bytes, at most maxBytes of them; nothing when the file is no
// readable ZIP archive or holds neither member.
std::optional<std::string> zipDescription(const std::string& archivePath, std::size_t maxBytes = 16384);

}  // namespace kestamor
