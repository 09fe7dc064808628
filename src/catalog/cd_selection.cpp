#include "catalog/cd_selection.h"

#include "core/door.h"

namespace kestamor {

// Placeholder until this screen is built.
Entry selectCd(Door&) { return Entry::menuEntry; }

}  // namespace kestamor
