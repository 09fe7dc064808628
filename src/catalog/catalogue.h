#pragma once
// The catalogue's data: a CD cut from its line; and the pure text rules every
// browsing screen, the tagging, the search and the requests share (no I/O
// here). The CD being browsed is the call's state, held by the door
// (core/browse_state.h).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/browse_state.h"

namespace kestamor {

struct DoorConfig;

struct CdEntry {
  std::string title;       // columns 1-32
  bool offLine = false;    // column 33 is "1"
  std::int16_t securityLevel = 0;  // columns 35-38
  std::string cdPath;      // columns 40-42, normally "E:\"
};

// --- the CD table ---

// Cuts a CD line into its fields; the trailing blanks go first, so a field
// past the end of the shortened line is shorter or empty.
CdEntry cdEntryFromLine(std::string_view line);
// CD number n (1-based) of the table; an empty entry outside 1..cdCount.
CdEntry cdEntryFor(const DoorConfig& config, int cdNumber);
// Home directory + "\DESC" + n.
std::string descDirFor(std::string_view homeDir, int cdNumber);
// The typed number padded on the left with zeros to three characters + "A",
// appended to the CD's path: "E:\" and "5" give "E:\005A".
std::string cdDirectoryPath(std::string_view cdPath, std::string_view typedNumber);
inline std::string cdDirectoryPath(const CdEntry& cd, std::string_view typedNumber) {
  return cdDirectoryPath(cd.cdPath, typedNumber);
}

// --- file lists (DIR1, DIR2, ...) ---

// Classifies a line stripped of its blanks (trimBlanks): empty, a continuation (holds "|") or a file.
FileLineKind classifyFileLine(std::string_view stripped);
// The display line of a stripped file line: padded to 47 when shorter than
// 34, then its 13th character removed, then the 32nd of the result.
std::string fileDisplayLine(std::string_view stripped);
// 32 blanks + the stripped line without its first character.
std::string continuationDisplayLine(std::string_view stripped);

// The fields of a file line's display line (each empty or shorter when the
// display line is).
struct FileLineFields {
  std::string name;         // characters 1-12
  std::string size;         // 13-20, as shown
  std::string tagSize;      // 13-21, the size field kept for tagging
  std::string date;         // 23-30
  std::string description;  // 32 to the end
};
FileLineFields splitDisplayLine(std::string_view displayLine);

}  // namespace kestamor
