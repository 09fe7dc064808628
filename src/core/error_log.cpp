#include "core/error_log.h"

#include "core/door.h"

namespace kestamor {

// Placeholder until the error log is built.
void logError(Door&, std::string) {}

}  // namespace kestamor
