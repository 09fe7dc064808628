#pragma once
#include "core/flow.h"

namespace kestamor {

class Door;

// The current CD's directory list and its prompt.
Entry loadDirectoryList(Door& door);

}  // namespace kestamor
