/*
 * Strips trailing spaces and resolves a directory number through the current CD's catalogue entry.
 */
#include "actions/action_support.h"

#include "catalog/catalogue.h"
#include "core/door.h"

namespace kestamor::actions {

// The view shares the caller's characters and must not outlive them.
std::string_view trimRight(std::string_view text) {
  std::size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

std::string discDirectory(const Door& door, std::string_view dirNumber) {
  return cdDirectoryPath(cdEntryFor(door.config, door.browse.cdNumber), dirNumber);
}

}  // namespace kestamor::actions
