#include "download/download_window.h"

#include "core/door.h"

namespace kestamor {

// Placeholder until this screen is built.
void runDownload(Door&) {}

}  // namespace kestamor
