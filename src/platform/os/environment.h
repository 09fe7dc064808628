#pragma once
// The process's environment, read in one place.
namespace kestamor {

// The value of environment variable name, or null when it is not set.
const char* environmentValue(const char* name);

}  // namespace kestamor
