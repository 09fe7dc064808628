#include "core/tag_list.h"

#include "core/config_files.h"

namespace kestamor {

std::string tagEntryFileName(std::string_view entry) {
  std::string_view tail = entry.size() > 12 ? entry.substr(entry.size() - 12) : entry;
  std::string name = cleanLine(tail);
  // The name follows the last backslash: a short name stored without its
  // trailing blanks (a name hit of the search) leaves part of the folder
  // ("\007A\A.ZIP") among the last 12 characters.
  std::size_t slash = name.rfind('\\');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  return name;
}

}  // namespace kestamor
