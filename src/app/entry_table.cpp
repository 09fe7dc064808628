#include "app/entry_table.h"

#include "catalog/cd_selection.h"
#include "catalog/directory_list.h"
#include "core/door.h"

namespace kestamor {

void installEntries(Door& door) {
  door.entries[static_cast<std::size_t>(Entry::selectCd)] = selectCd;
  door.entries[static_cast<std::size_t>(Entry::loadDirectoryList)] = loadDirectoryList;
}

}  // namespace kestamor
