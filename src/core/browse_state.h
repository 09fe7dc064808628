#pragma once
// The CD being browsed and the file-list page on screen: part of the call's
// state, which the door holds; the catalogue's rules fill them.
#include <array>
#include <cstdint>
#include <string>

namespace kestamor {

struct BrowseState {
  std::int16_t cdNumber = 0;
  std::string descDir;
  bool offLine = false;
  bool colourList = false;
  std::array<std::string, 27> dirListLines{};    // entries 1..26
  std::array<std::string, 27> dirListRecords{};  // entries 1..26
  std::string dirNumber;
  // A restricted browse (sysop level 9500, caller below the CD's level) takes
  // the file allowance away while that CD is browsed; this is what it was.
  bool allowanceWithheld = false;
  std::int64_t savedFilesAvailable = 0;
};

enum class FileLineKind { empty, continuation, file };

struct FileListPage {
  static constexpr int kRows = 22;
  std::array<std::string, 23> lines{};      // display lines, rows 1..22
  std::array<FileLineKind, 23> kinds{};     // what each row is
  int lineCount = 0;                        // rows in use
  std::array<std::string, 27> fileNames{};  // by letter, A = 1 (12 characters)
  std::array<std::string, 27> fileSizes{};  // by letter (9 characters)
  int fileCount = 0;
};

}  // namespace kestamor
