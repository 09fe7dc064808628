#pragma once
// The door's own files in a call's work directory. Each is noted in a list
// in that directory before it is made, so that a call that ended without
// cleaning up (killed, the machine down) leaves nothing the next call on the
// node cannot find and remove. Only what the list names goes, and the
// decoder's private folders: a file the sysop put there stays.
#include <string>
#include <string_view>
#include <vector>

namespace kestamor {

// The list's own name in the work directory (no catalogue name looks so).
inline constexpr std::string_view kWorkListName = ".kestamor-work";

// Notes `name`, a bare name, as a file the door is about to make in the Linux
// directory `dir`. False when the list cannot be written.
bool noteWorkFile(const std::string& dir, std::string_view name);

// Removes from `dir` every file and link the list names (a link itself,
// never what it points to; a directory of that name stays), and every folder
// the archive decoder made for itself (".unpack-XXXXXX", ".describe-XXXXXX",
// never followed through a link); then the list. Names that are not bare are
// skipped. Returns the names removed.
std::vector<std::string> sweepWorkFiles(const std::string& dir);

}  // namespace kestamor
