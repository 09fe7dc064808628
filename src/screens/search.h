#pragma once
#include <string_view>

namespace kestamor {

class Door;

// Searches the file names, or names and descriptions, of every directory of
// the current CD (DIR1 to DIR60 of its description directory) for a word the
// caller types, and offers the actions on each hit: tag, view, download on a
// CD that is on line, request on one that is off line. Ends with
// call.actionResult downloaded after a download, else none.
void searchFiles(Door& door);

enum class SearchKind { name, description };

// The scan of searchFiles for a word in capitals, from directory 1 to 60,
// with the action loop at every hit. False when the caller ended the search
// at a hit; true when it ran through all directories.
bool scanDirectories(Door& door, std::string_view word, SearchKind kind);

// The search's fixed range of directories.
inline constexpr int kSearchDirectories = 60;

}  // namespace kestamor
