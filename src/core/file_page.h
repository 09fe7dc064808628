#pragma once
// The file page on screen (screens/file_pages.cpp): what its letters stand
// for, which the letter prompt chooses among; the library search
// (screens/library_search.cpp) puts its hits there for the same prompt.
// Nothing else reads it. The door holds it because a screen keeps no state
// of its own between calls.
#include <array>
#include <string>

namespace kestamor {

struct FileListPage {
  static constexpr int kRows = 22;
  std::array<std::string, 27> fileNames{};  // by letter, A = 1 (12 characters)
  std::array<std::string, 27> fileSizes{};  // by letter (9 characters)
  int fileCount = 0;
};

}  // namespace kestamor
