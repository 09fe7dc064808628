#pragma once
// The catalogue's data: a CD cut from its line, the CD being browsed and the
// file-list page on screen.
#include <array>
#include <cstdint>
#include <string>

namespace kestamor {

struct CdEntry {
  std::string title;
  bool offLine = false;
  std::int16_t securityLevel = 0;
  std::string cdPath;
};

struct BrowseState {
  std::int16_t cdNumber = 0;
  std::string descDir;
  bool offLine = false;
  bool colourList = false;
  std::array<std::string, 27> dirListLines{};    // entries 1..26
  std::array<std::string, 27> dirListRecords{};  // entries 1..26
  std::string dirNumber;
};

struct FileListPage {
  std::array<std::string, 23> lines{};      // rows 1..22
  std::array<std::string, 27> fileNames{};  // by letter, A = 1
  std::array<std::string, 27> fileSizes{};
  int fileCount = 0;
};

}  // namespace kestamor
