/*
 * Hands out getenv's own pointer, which a later setenv may invalidate.
 */
#include "platform/os/environment.h"

#include <cstdlib>

namespace kestamor {

const char* environmentValue(const char* name) { return std::getenv(name); }

}  // namespace kestamor
