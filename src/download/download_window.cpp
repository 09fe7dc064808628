#include "download/download_window.h"

#include "core/door.h"

namespace kestamor {

// Placeholder until this screen is built.
void runDownload(Door&) {}
void runDownload(Door&, TagList&, std::int16_t) {}

}  // namespace kestamor
