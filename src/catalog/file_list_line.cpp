// The lines of a file list: classification, the display line and its fields.
#include "catalog/catalogue.h"

namespace kestamor {
namespace {

std::string piece(std::string_view text, std::size_t first, std::size_t width = std::string_view::npos) {
  if (text.size() < first) return {};
  return std::string(text.substr(first - 1, width));
}

}  // namespace

FileLineKind classifyFileLine(std::string_view stripped) {
  if (stripped.empty()) return FileLineKind::empty;
  if (stripped.find('|') != std::string_view::npos) return FileLineKind::continuation;
  return FileLineKind::file;
}

std::string fileDisplayLine(std::string_view stripped) {
  std::string d(stripped);
  if (d.size() < 34) d.resize(47, ' ');
  // Both removals always find their character: the line is 34 long or more.
  d.erase(12, 1);
  d.erase(31, 1);
  return d;
}

std::string continuationDisplayLine(std::string_view stripped) {
  std::string d(32, ' ');
  if (!stripped.empty()) d += stripped.substr(1);
  return d;
}

FileLineFields splitDisplayLine(std::string_view displayLine) {
  FileLineFields f;
  f.name = piece(displayLine, 1, 12);
  f.size = piece(displayLine, 13, 8);
  f.tagSize = piece(displayLine, 13, 9);
  f.date = piece(displayLine, 23, 8);
  f.description = piece(displayLine, 32);
  return f;
}

}  // namespace kestamor
