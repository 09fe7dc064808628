#include "core/drop_files.h"

#include "core/door.h"

namespace kestamor {

// Placeholder until this screen is built.
void readDropFiles(Door&) {}
void readPcboardDat(Door&) {}
void writeDropFiles(Door&) {}

}  // namespace kestamor
