#include "catalog/directory_list.h"

#include "core/door.h"

namespace kestamor {

// Placeholder until this screen is built.
Entry loadDirectoryList(Door&) { return Entry::menuEntry; }

}  // namespace kestamor
