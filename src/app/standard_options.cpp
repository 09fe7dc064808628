/*
 * Finds the first help or version word among the arguments and builds the version line, whose
 * number is compiled in from a macro the build must define.
 */
#include "app/standard_options.h"

#ifndef KESTAMOR_VERSION
#error "the build gives KESTAMOR_VERSION (the project's version)"
#endif

namespace kestamor {

StandardOption standardOptionIn(const std::vector<std::string>& args) {
  for (const std::string& word : args) {
    if (word == "--help" || word == "-h") return StandardOption::help;
    if (word == "--version") return StandardOption::version;
  }
  return StandardOption::none;
}

std::string versionText(std::string_view program) { return std::string(program) + " " KESTAMOR_VERSION "\n"; }

}  // namespace kestamor
