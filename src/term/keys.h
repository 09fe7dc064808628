#pragma once
// The keys every screen tests, in the form the key sources give them.
#include <string>

namespace kestamor {

constexpr char kEsc = 27;
constexpr char kEnter = 13;
constexpr char kBackspace = 8;

// The one character of an ordinary key; 0 for an extended local key (NUL and
// a scan code).
inline char plainKey(const std::string& key) { return key.size() == 1 ? key[0] : '\0'; }

}  // namespace kestamor
