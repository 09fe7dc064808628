#pragma once
// --help and --version, answered alike by the door and its two tools as Linux
// programs do: the text on standard output and exit code 0, before anything
// is read, opened or written. A board never passes either word, so a sysop
// who types one is never put into a call.
#include <string>
#include <string_view>
#include <vector>

namespace kestamor {

enum class StandardOption { none, help, version };

// The first of --help (or -h) and --version among the arguments (without the
// program name), wherever it stands.
StandardOption standardOptionIn(const std::vector<std::string>& args);

// "kestamor-spy 1.0.0" and a line end: the program and the version it was
// built as.
std::string versionText(std::string_view program);

}  // namespace kestamor
