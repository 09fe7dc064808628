#pragma once
// A number joined into a text: decimal, with one leading blank when it is not
// negative (" 7", "-3").
#include <string>

namespace kestamor {

inline std::string numberForm(long long n) { return (n >= 0 ? " " : "") + std::to_string(n); }

}  // namespace kestamor
