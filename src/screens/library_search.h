#pragma once
// Find in the whole library: from the CD menu the caller types a word, and
// the files of every CD he may see whose lines hold it are listed from the
// library index, 22 to a page: CD title, file name, size, description.
// From a hit he tags it, views it or, on an off-line CD, requests it, as on
// the CD itself.
#include <string>
#include <string_view>

#include "core/flow.h"

namespace kestamor {

class Door;

inline constexpr std::string_view kNoLibraryIndexNotice = "The library has no index yet.";
inline constexpr std::string_view kLibraryIndexUnreadableNotice = "The library index cannot be read.";
inline constexpr std::string_view kLibraryActionLine =
    "[T]ag File   [V]iew File   [R]equest File   [M]enu   [Enter=Continue]";

// The search from the CD menu's F key. Ends in menuEntry once hits were
// shown; back in the menu's key loop (markerRedraw) when there is no index,
// no word or no hit.
Entry findInLibrary(Door& door);

// The caller's row of a hit (r = 1 to 22): letter, CD title (marked when
// the CD is off line), name, size, description, cut at column 79.
std::string remoteHitLine(int row, char letter, std::string_view cdTitle, bool offLine,
                          std::string_view fileLine);

}  // namespace kestamor
