#include "platform/child_process.h"

namespace kestamor {

// Placeholder until child processes are built.
int runChild(const std::vector<std::string>&, const ChildOptions&, std::string* error) {
  if (error) *error = "not built yet";
  return -1;
}

}  // namespace kestamor
