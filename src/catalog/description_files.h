#pragma once
// The description files a directory of a disc may carry for its files:
// FILES.BBS (a board's file list: "NAME.EXT  description", indented lines
// continuing the entry above, other lines headings and remarks) and
// DESCRIPT.ION (one "NAME description" or "\"long name\" description" line
// per file). Pure text: lines come from a NextLine source.
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "core/config_files.h"

namespace kestamor {

// Is this one of the description files (either case), which a catalogue
// neither lists nor reports?
bool isDescriptionFile(std::string_view name);

struct DirectoryDescriptions {
  // By the file's name in capitals, the description as written (not yet
  // cleaned); the first entry for a name wins.
  std::map<std::string, std::string> byName;
  // The first heading line of FILES.BBS, before any entry: how the disc
  // names the directory. Empty when there is none.
  std::string heading;

  // The description for a name on the disc (any case), or nullptr.
  const std::string* find(std::string_view discName) const;
};

// Adds FILES.BBS's entries (names not yet known) and its heading. A line's
// first word names a file when it has an extension or onDisc (when given)
// knows it; other lines are headings and remarks.
void readFilesBbs(const NextLine& next, DirectoryDescriptions& into,
                  const std::function<bool(std::string_view)>& onDisc = {});
// Adds DESCRIPT.ION's entries (names not yet known).
void readDescriptIon(const NextLine& next, DirectoryDescriptions& into);

}  // namespace kestamor
