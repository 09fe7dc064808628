#include "catalog/directory_list_write.h"

#include <algorithm>

namespace kestamor {
namespace {

struct Layout {
  int columns = 1;
  int rows = 0;
  int width = kListWidth;
};

Layout layoutFor(std::size_t count) {
  Layout l;
  int n = static_cast<int>(std::min<std::size_t>(count, kMostDirectories));
  l.columns = std::max(1, (n + kListRows - 1) / kListRows);
  l.rows = n == 0 ? 0 : (n + l.columns - 1) / l.columns;
  l.width = kListWidth / l.columns;
  return l;
}

std::string numberText(int number) {
  std::string n = std::to_string(number);
  return std::string(n.size() < 2 ? 2 - n.size() : 0, ' ') + n;
}

// The title cut so that the entry leaves two blanks before the next
// column, which tell the next number from the title.
std::string titleFor(const DirectoryTitle& d, const Layout& l) {
  std::size_t room = static_cast<std::size_t>(std::max(0, l.width - 5));
  std::string t = d.title.substr(0, room);
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

// Entry `i` of row r, column c (column by column), or nullptr.
const DirectoryTitle* at(const std::vector<DirectoryTitle>& dirs, const Layout& l, int r, int c) {
  std::size_t i = static_cast<std::size_t>(c * l.rows + r);
  if (i >= dirs.size() || i >= static_cast<std::size_t>(kMostDirectories)) return nullptr;
  return &dirs[i];
}

void trimRight(std::string& s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
}

}  // namespace

std::vector<std::string> directoryListLines(const std::vector<DirectoryTitle>& dirs) {
  Layout l = layoutFor(dirs.size());
  std::vector<std::string> lines;
  for (int r = 0; r < l.rows; ++r) {
    std::string line;
    for (int c = 0; c < l.columns; ++c) {
      const DirectoryTitle* d = at(dirs, l, r, c);
      if (d == nullptr) break;
      line.resize(static_cast<std::size_t>(c * l.width), ' ');
      line += numberText(d->number) + " " + titleFor(*d, l);
    }
    trimRight(line);
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string colourListRecords(const std::vector<DirectoryTitle>& dirs) {
  Layout l = layoutFor(dirs.size());
  const std::vector<std::string> plain = directoryListLines(dirs);
  std::string out;
  for (int r = 0; r < l.rows; ++r) {
    std::string rec;
    int shown = 0;  // columns shown so far
    for (int c = 0; c < l.columns; ++c) {
      const DirectoryTitle* d = at(dirs, l, r, c);
      if (d == nullptr) break;
      int gap = c * l.width - shown;
      if (gap > 0) rec += std::string(static_cast<std::size_t>(gap), ' ');
      std::string title = titleFor(*d, l);
      rec += "\x1b[1;33m" + numberText(d->number) + " \x1b[0;32m" + title;
      shown = c * l.width + 3 + static_cast<int>(title.size());
    }
    // The tail: a colour reset whose length makes the rest a whole number
    // of erase-to-end sequences, none of which shows anything. A row too
    // long for that in two colours is written in one.
    if (rec.size() + 3 > kColourRecord) rec = "\x1b[0;32m" + plain[static_cast<std::size_t>(r)];
    std::size_t left = kColourRecord - rec.size();
    static const char* const kResets[] = {"\x1b[m", "\x1b[0m", "\x1b[00m"};
    for (const char* reset : kResets) {
      std::string_view rs = reset;
      if (left >= rs.size() && (left - rs.size()) % 3 == 0) {
        rec += rs;
        break;
      }
    }
    while (rec.size() < kColourRecord) rec += "\x1b[K";
    out += rec;
  }
  return out;
}

}  // namespace kestamor
