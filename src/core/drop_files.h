#pragma once
// The board's drop files: DOOR.SYS, USERINFO.DAT and PCBOARD.DAT.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/config_files.h"

namespace kestamor {

class Door;

// Reads USERINFO.DAT and DOOR.SYS and derives the caller's values; a missing
// DOOR.SYS ends the door (its text is also left in *failure when given).
void readDropFiles(Door& door, std::string* failure = nullptr);
// Reads the port, interrupt line and hang-up command from PCBOARD.DAT.
void readPcboardDat(Door& door);
// Writes DOOR.SYS and USERINFO.DAT back with the minutes used and the
// download counters, once per call (later calls do nothing) and never for a
// local caller. Each file is written beside the old one (beside the file a
// symbolic link leads to) and renamed over it, so the board always finds
// either the old file or the whole new one.
void writeDropFiles(Door& door);

// --- pieces, pure over text ---
// A drop file's bytes with line n (1 .. lines.size() - 1) replaced by
// lines[n] where that differs from asRead of the line in the file; every
// other line, every line end and every line past the last numbered one stay
// byte for byte. A file with fewer lines gets the rest, each ended by CR LF.
std::string rewrittenDropFile(std::string_view original, std::span<const std::string> lines,
                              std::string (*asRead)(std::string_view));
// The items of PCBOARD.DAT in order, at most max of them: an item ends at a
// comma or at the end of a line, leading blanks are skipped, and one that
// begins with a double quote runs to the next double quote on its line.
std::vector<std::string> pcboardItems(const NextLine& next, std::size_t max);
// The numeric value of a text rounded to a 16-bit integer (leading blanks,
// sign, digits, a fraction); no number gives 0; empty when out of range.
std::optional<std::int16_t> roundedValue(std::string_view text);
// The UART base address of PCBOARD.DAT's three-character form ("3E8" = 1000).
std::int16_t pcboardBaseAddress(std::string_view item);

}  // namespace kestamor
