#include "catalog/description_files.h"

#include "catalog/file_list_write.h"
#include "platform/fs/dos_match.h"

namespace kestamor {
namespace {

std::string capitals(std::string_view s) { return upperCase(s); }

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool allDigits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// "01-02-95", "1/2/1995": a date as file lists write it.
bool looksLikeDate(std::string_view s) {
  if (s.size() < 6 || s.size() > 10) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || c == '-' || c == '/' || c == '.')) return false;
  return s.find_first_of("-/.") != std::string_view::npos;
}

// Takes the next word off s.
std::string_view word(std::string_view& s) {
  s = trimmed(s);
  std::size_t end = 0;
  while (end < s.size() && !isBlank(s[end])) ++end;
  std::string_view w = s.substr(0, end);
  s.remove_prefix(end);
  return w;
}

// A FILES.BBS description often starts with what another list kept beside
// it: a download counter "[12]", or the size and date. They are dropped.
std::string_view withoutListColumns(std::string_view text) {
  std::string_view rest = trimmed(text);
  std::string_view probe = rest;
  std::string_view w = word(probe);
  if (w.size() >= 2 && w.front() == '[' && w.back() == ']' && allDigits(w.substr(1, w.size() - 2))) {
    rest = trimmed(probe);
    probe = rest;
    w = word(probe);
  }
  if (allDigits(w)) {
    std::string_view after = probe;
    std::string_view date = word(after);
    if (looksLikeDate(date)) return trimmed(after);
  }
  if (looksLikeDate(w)) return trimmed(probe);
  return rest;
}

// Headings are often framed: "--- Arcade games ---", "*** Utilities ***".
std::string headingText(std::string_view line) {
  std::string_view s = line;
  auto frame = [](char c) { return isBlank(c) || c == '-' || c == '=' || c == '*' || c == '#' || c == '~'; };
  while (!s.empty() && frame(s.front())) s.remove_prefix(1);
  while (!s.empty() && frame(s.back())) s.remove_suffix(1);
  return cleanDescription(s);
}

// "GAME.ZIP", "Some Long Name.txt" is not one word, "notes.1st": a name with
// an extension of one to three letters or digits.
bool looksLikeFileName(std::string_view w) {
  std::size_t dot = w.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || w.size() - dot - 1 < 1 || w.size() - dot - 1 > 3) return false;
  for (char c : w.substr(dot + 1))
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

}  // namespace

bool isDescriptionFile(std::string_view name) {
  name = stripVersion(name);
  return equalsIgnoringCase(name, "FILES.BBS") || equalsIgnoringCase(name, "DESCRIPT.ION");
}

const std::string* DirectoryDescriptions::find(std::string_view discName) const {
  auto it = byName.find(capitals(discName));
  if (it == byName.end()) it = byName.find(capitals(stripVersion(discName)));
  return it == byName.end() ? nullptr : &it->second;
}

void readFilesBbs(const NextLine& next, DirectoryDescriptions& into,
                  const std::function<bool(std::string_view)>& onDisc) {
  std::string line;
  std::string* current = nullptr;  // the entry an indented line continues
  bool sawEntry = false;
  while (next(line)) {
    if (trimmed(line).empty()) continue;
    if (isBlank(line.front())) {
      // An indented line: more of the description above, often set off by
      // "|" or "+".
      if (current == nullptr) continue;
      std::string_view more = trimmed(line);
      if (!more.empty() && (more.front() == '|' || more.front() == '+')) more = trimmed(more.substr(1));
      if (!more.empty()) *current += " " + std::string(more);
      continue;
    }
    std::string_view rest = line;
    std::string_view name = word(rest);
    if (looksLikeFileName(name) || (onDisc && onDisc(name))) {
      sawEntry = true;
      auto [it, added] = into.byName.emplace(capitals(name), std::string(withoutListColumns(rest)));
      current = added ? &it->second : nullptr;
      continue;
    }
    current = nullptr;
    if (!sawEntry && into.heading.empty()) into.heading = headingText(line);
  }
}

void readDescriptIon(const NextLine& next, DirectoryDescriptions& into) {
  std::string line;
  while (next(line)) {
    std::string_view rest = line;
    // A program's own data follows a Ctrl-D; it is no part of the text.
    std::size_t data = rest.find('\x04');
    if (data != std::string_view::npos) rest = rest.substr(0, data);
    rest = trimmed(rest);
    std::string_view name;
    if (!rest.empty() && rest.front() == '"') {
      std::size_t close = rest.find('"', 1);
      if (close == std::string_view::npos) continue;
      name = rest.substr(1, close - 1);
      rest.remove_prefix(close + 1);
    } else {
      name = word(rest);
    }
    if (name.empty()) continue;
    into.byName.emplace(capitals(name), std::string(trimmed(rest)));
  }
}

}  // namespace kestamor
