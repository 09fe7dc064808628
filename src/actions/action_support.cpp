#include "actions/action_support.h"

#include "catalog/catalogue.h"
#include "core/door.h"

namespace kestamor::actions {

std::string_view trimRight(std::string_view text) {
  std::size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

std::string discDirectory(const Door& door, std::string_view dirNumber) {
  return cdDirectoryPath(cdEntryFor(door.config, door.browse.cdNumber), dirNumber);
}

std::string blanks(int n) { return std::string(static_cast<std::size_t>(n > 0 ? n : 0), ' '); }

void row23Text(Door& door, std::string_view text) {
  Terminal& t = door.term;
  t.localColour(15);
  t.localAt(23, 1);
  t.localWrite(blanks(78));
  t.localAt(23, 1);
  t.localWrite(text);
  t.send("\x1b[23;1f" + blanks(78));
  t.send("\x1b[23;1f\x1b[1;37m" + std::string(text));
}

}  // namespace kestamor::actions
