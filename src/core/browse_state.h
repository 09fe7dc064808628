#pragma once
// The CD being browsed: part of the call's state, which the door holds; the
// catalogue's rules fill it. And what those rules call each line of a file
// list.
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

}  // namespace kestamor
