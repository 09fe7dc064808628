#include "actions/requests.h"

#include "core/door.h"

namespace kestamor {

// Placeholder until this is built.
void checkRequested(Door&) {}
void addRequest(Door&) {}
void logRequested(Door&, const std::string&) {}

}  // namespace kestamor
