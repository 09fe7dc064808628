/*
 * Compares names byte by byte: fold raises only a-z, and both equality and the glob go through it.
 * The glob has to consume the whole name, not just find a part of it. The matchers do not call
 * stripVersion, so a ";1" has to be stripped before names are compared.
 */
#include "platform/fs/dos_match.h"

namespace kestamor {
namespace {

char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Plain glob with one level of backtracking to the last "*": linear in
// practice, never exponential.
bool globMatch(std::string_view p, std::string_view n) {
  std::size_t pi = 0, ni = 0, starP = std::string_view::npos, starN = 0;
  while (ni < n.size()) {
    if (pi < p.size() && (p[pi] == '?' || (p[pi] != '*' && fold(p[pi]) == fold(n[ni])))) {
      ++pi;
      ++ni;
    } else if (pi < p.size() && p[pi] == '*') {
      starP = pi++;
      starN = ni;
    } else if (starP != std::string_view::npos) {
      // The last star takes one more byte and the pattern resumes behind it. "*AB" on "AAB": B
      // fails at the second A, starN becomes 1, and AB then matches.
      pi = starP + 1;
      ni = ++starN;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

}  // namespace

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

std::string_view stripVersion(std::string_view name) {
  std::size_t semi = name.rfind(';');
  if (semi == std::string_view::npos || semi + 1 == name.size()) return name;
  for (std::size_t i = semi + 1; i < name.size(); ++i)
    if (name[i] < '0' || name[i] > '9') return name;
  std::string_view base = name.substr(0, semi);
  // The size test keeps ".;1" as "." instead of an empty name.
  if (base.size() > 1 && base.back() == '.') base.remove_suffix(1);
  return base;
}

bool wildcardMatch(std::string_view pattern, std::string_view name) {
  if (globMatch(pattern, name)) return true;
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" && name.find('.') == std::string_view::npos)
    return globMatch(pattern.substr(0, pattern.size() - 2), name);
  return false;
}

}  // namespace kestamor
