#pragma once
// Writing a CD's directory list (DIR, and DISK.CLR in colour): one entry per
// directory, its number and title, laid out in columns so that up to 63
// directories fit the 21 rows both screens show (up to 99 in narrower
// columns). Pure text, no I/O.
#include <string>
#include <vector>

namespace kestamor {

inline constexpr int kListRows = 21;
inline constexpr int kListWidth = 78;
// Directory numbers are typed with one or two digits.
inline constexpr int kMostDirectories = 99;
inline constexpr std::size_t kColourRecord = 128;

struct DirectoryTitle {
  int number = 0;
  std::string title;  // cleaned text; cut to its column here
};

// The lines of DIR, without line ends and trailing blanks, at most 21.
std::vector<std::string> directoryListLines(const std::vector<DirectoryTitle>& dirs);
// DISK.CLR: the same rows in colour, each a record of exactly 128 bytes
// whose tail shows nothing (a colour reset and erase-to-end sequences).
std::string colourListRecords(const std::vector<DirectoryTitle>& dirs);

}  // namespace kestamor
