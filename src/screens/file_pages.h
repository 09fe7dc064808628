#pragma once
// The file-list pages of a directory and the file actions reached from them.
#include <optional>
#include <string>

#include "core/flow.h"

namespace kestamor {

class Door;

// Opens directory d (as typed) of the current CD and pages through its file
// list. Ends in loadDirectoryList, or menuEntry when the caller asked to be
// logged off after a download. Nothing (and the directory prompt goes on)
// when the CD has no such list, which goes to ERROR.LOG.
std::optional<Entry> openDirectory(Door& door, const std::string& d);

// The file-letter prompt on row 23: the letter index (1 to the page's file
// count) of the file chosen, or 0 when none.
int fileLetterPrompt(Door& door);

// Row 23 under a page: the action line, or the request line of an off-line CD.
void showActionLine(Door& door);

// The remote strings of one page row (r = 1 to 22).
std::string remoteFileLine(int row, char letter, const std::string& displayLine);
std::string remoteContinuationLine(int row, const std::string& displayLine);

}  // namespace kestamor
