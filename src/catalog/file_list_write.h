#pragma once
// Writing file lists (DIR1, DIR2, ...) in the columns the door reads back:
// the 8.3 name padded to 12 columns, the size right-aligned in columns
// 14-21, the date MM-DD-YY in 24-31 and the description from column 34; a
// longer description goes on continuation lines with "|" in column 32, cut
// between words, so that no line passes column 79. Pure text, no I/O.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestamor {

inline constexpr std::size_t kListLastColumn = 79;
inline constexpr std::size_t kDescriptionColumn = 34;
inline constexpr std::size_t kDescriptionWidth = kListLastColumn - kDescriptionColumn + 1;  // 46
// The most a size column of eight digits holds.
inline constexpr std::uint64_t kLargestListedSize = 99999999;

// Why a name on a disc cannot be listed.
enum class NameProblem {
  none,
  notDos,        // not a name of at most 8 characters, a dot and at most 3
  badCharacter,  // a character DOS names do not hold, or the door cannot show
};

// The name a file list gives a name found on a disc: DOS form in capitals,
// without the version suffix of an unmapped disc ("game.zip;1" gives
// "GAME.ZIP"). Empty, with *why set, when the name cannot be listed.
std::string dosListName(std::string_view discName, NameProblem* why = nullptr);
// What a problem is called in a report.
std::string_view nameProblemText(NameProblem why);

// A description made fit for a file list: ANSI sequences and control
// characters dropped (line ends and tabs become blanks), runs of blanks
// made one, the ends trimmed, and every "|" (which would make the door take
// the file line for a continuation) replaced by "!", counted in *pipes.
// Bytes above 127 are kept: the door shows them as they are.
std::string cleanDescription(std::string_view raw, int* pipes = nullptr);

// A file's entry in a list.
struct FileListEntry {
  std::string name;         // as dosListName gives it
  std::uint64_t size = 0;   // at most kLargestListedSize
  std::string date;         // MM-DD-YY
  std::string description;  // cleaned; may be empty
};

// The date column for a time in seconds since 1970, in local time.
std::string listDate(std::int64_t secondsSince1970);

// The description cut between words into pieces of at most kDescriptionWidth
// characters (a longer word is cut where it must be). At most maxPieces;
// *cut set when text was left over.
std::vector<std::string> wrapDescription(std::string_view text, std::size_t maxPieces, bool* cut = nullptr);

// The file line and its continuation lines, without line ends; at most
// maxLines in all (*cut set when the description had to be shortened).
std::vector<std::string> fileListLines(const FileListEntry& entry, std::size_t maxLines = 10, bool* cut = nullptr);

}  // namespace kestamor
