#pragma once
#include "core/flow.h"

namespace kestamor {

class Door;

// ENTER on a CD number at the CD menu.
Entry selectCd(Door& door);

}  // namespace kestamor
