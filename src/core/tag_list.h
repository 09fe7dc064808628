#pragma once
// The caller's tagged files: full paths on the disc, their count and bytes.
// One list for the whole call; the entries keep their drive paths, so a
// batch may hold files of several CDs.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestamor {

struct TagList {
  // The most files one batch holds; a tag beyond it is refused with a notice
  // (a local call is allowed 9999 files, far more than this).
  static constexpr int kRoom = 200;

  // Entry i - 1 is the i-th tagged file: cdDirectoryPath, "\" and the
  // 12-character name field with its trailing blanks.
  std::vector<std::string> entries;
  std::int64_t byteTotal = 0;

  int count() const { return static_cast<int>(entries.size()); }
  bool full() const { return count() >= kRoom; }
  // Count and byte total back to 0 (the download manager's clear).
  void clear() {
    entries.clear();
    byteTotal = 0;
  }
};

// The bare file name of a tag entry: its last 12 characters, cleaned of
// leading and trailing blanks (or cut at a NUL), then whatever follows the
// first backslash among them ("E:\007A\GO.ZIP" gives "GO.ZIP").
std::string tagEntryFileName(std::string_view entry);

}  // namespace kestamor
