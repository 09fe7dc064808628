/*
 * Makes the text of a file list from what a disc offers: a name is checked and put in capitals, a
 * description is stripped of control codes, a time becomes a short date, and an entry becomes its
 * lines. The steps are separate, and the last one takes its entry as given, so names and
 * descriptions should be prepared before it. The "|" character is kept out of both names and
 * descriptions because readers of the list take a line holding one for a continuation.
 */
#include "catalog/file_list_write.h"

#include <ctime>

namespace kestamor {
namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Characters a DOS name holds and every terminal shows alike: letters,
// digits and the punctuation DOS allows. "|" is missing on purpose: in a
// file list it marks a continuation.
bool dosNameCharacter(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'()-@^_`{}~").find(c) != std::string_view::npos;
}

}  // namespace

std::string dosListName(std::string_view discName, NameProblem* why) {
  auto refuse = [why](NameProblem p) {
    if (why) *why = p;
    return std::string();
  };
  // "GAME.ZIP;1" and "README.;1" are how a disc mounted without name mapping
  // shows GAME.ZIP and README.
  std::size_t semi = discName.rfind(';');
  // Only a semicolon followed by nothing but digits counts as a version, so other semicolons stay
  // in the name and are refused below.
  if (semi != std::string_view::npos && semi + 1 < discName.size() &&
      discName.find_first_not_of("0123456789", semi + 1) == std::string_view::npos) {
    discName = discName.substr(0, semi);
    if (!discName.empty() && discName.back() == '.') discName.remove_suffix(1);
  }
  // The split is at the first dot, so a second one lands in ext and is refused: "A.B.C" has ext
  // "B.C". A name that merely ends in a dot is refused too, unless a version was cut off above.
  std::size_t dot = discName.find('.');
  std::string_view base = discName.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : discName.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3 || ext.find('.') != std::string_view::npos ||
      (dot != std::string_view::npos && ext.empty()))
    return refuse(NameProblem::notDos);
  for (char c : discName)
    if (c != '.' && !dosNameCharacter(c)) return refuse(NameProblem::badCharacter);
  std::string out;
  for (char c : discName) out += upper(c);
  if (why) *why = NameProblem::none;
  return out;
}

std::string_view nameProblemText(NameProblem why) {
  switch (why) {
    case NameProblem::notDos: return "not an 8.3 name";
    case NameProblem::badCharacter: return "a character the door cannot list";
    case NameProblem::none: break;
  }
  return "";
}

// Runs of blanks, tabs and line ends shrink to one blank, and none is kept at the start. The count
// in pipes is added to, not reset, so one counter can serve many descriptions.
std::string cleanDescription(std::string_view raw, int* pipes) {
  std::string out;
  out.reserve(raw.size());
  bool blank = true;  // the last byte kept was a blank (or nothing is kept yet)
  auto space = [&] {
    if (!blank) out += ' ';
    blank = true;
  };
  for (std::size_t i = 0; i < raw.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(raw[i]);
    if (c == 0x1b) {
      // ESC [ parameters final, or ESC and one more character.
      if (i + 1 < raw.size() && raw[i + 1] == '[') {
        // The scan stops on the final byte and the loop's own ++i steps over it. A sequence that
        // never ends swallows the rest of the text.
        i += 2;
        while (i < raw.size() && !(raw[i] >= 0x40 && raw[i] <= 0x7e)) ++i;
      } else {
        ++i;
      }
      continue;
    }
    if (c == '\t' || c == '\r' || c == '\n' || c == ' ') {
      space();
      continue;
    }
    if (c < 32 || c == 127) continue;
    if (c == '|') {
      c = '!';
      if (pipes) ++*pipes;
    }
    // Bytes from 128 up arrive here unchanged.
    out += static_cast<char>(c);
    blank = false;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string listDate(std::int64_t secondsSince1970) {
  std::time_t t = static_cast<std::time_t>(secondsSince1970);
  std::tm tm{};
  if (::localtime_r(&t, &tm) == nullptr) return "00-00-00";
  char buf[16];
  // tm_year counts from 1900, so 2005 is 105 and prints as 05. The day is that of the local time
  // zone.
  std::snprintf(buf, sizeof buf, "%02d-%02d-%02d", (tm.tm_mon + 1) % 100, tm.tm_mday % 100, tm.tm_year % 100);
  return buf;
}

std::vector<std::string> wrapDescription(std::string_view text, std::size_t maxPieces, bool* cut) {
  std::vector<std::string> pieces;
  if (cut) *cut = false;
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty()) {
    // Tested only while text remains, so a description that exactly fills maxPieces is not
    // reported as cut.
    if (pieces.size() == maxPieces) {
      if (cut) *cut = true;
      break;
    }
    std::size_t take = text.size();
    if (take > kDescriptionWidth) {
      // The last blank that leaves a piece that fits; none: cut the word.
      std::size_t blankAt = text.rfind(' ', kDescriptionWidth);
      // The search begins one place past a full piece, so a word ending right at the edge stays
      // whole.
      take = (blankAt == std::string_view::npos || blankAt == 0) ? kDescriptionWidth : blankAt;
    }
    std::string_view piece = text.substr(0, take);
    while (!piece.empty() && piece.back() == ' ') piece.remove_suffix(1);
    pieces.emplace_back(piece);
    text.remove_prefix(take);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  }
  return pieces;
}

// Counted from 0, the name fills columns 0 to 11, the size is right-aligned in 13 to 20, the date
// stands at 23 and the description at 33. Continuations put "|" at 31, which brings their text to
// 33 as well.
std::vector<std::string> fileListLines(const FileListEntry& entry, std::size_t maxLines, bool* cut) {
  std::string first = entry.name;
  first.resize(12, ' ');
  std::string size = std::to_string(entry.size);
  first += ' ';
  first += std::string(size.size() < 8 ? 8 - size.size() : 0, ' ') + size;
  first += "  " + entry.date;
  // A maxLines of 0 is raised to 1, since the line with the name is written in any case.
  std::vector<std::string> pieces = wrapDescription(entry.description, maxLines < 1 ? 1 : maxLines, cut);
  std::vector<std::string> lines;
  if (pieces.empty()) {
    lines.push_back(first);
    return lines;
  }
  lines.push_back(first + "  " + pieces[0]);
  for (std::size_t i = 1; i < pieces.size(); ++i) lines.push_back(std::string(31, ' ') + "| " + pieces[i]);
  return lines;
}

}  // namespace kestamor
