#pragma once
// The door's two configuration files and its command line, as pure functions
// over text so that odd files can be tried without touching a disk:
//   DOOR.CFG    one drop-file directory per line, line n for node word n;
//   CDKEST.CFG  14 setting lines, then one line per CD.
// Lines come from a NextLine source: TextReader for the real files, a
// LineSplitter over a string in tests and fuzzers (same line-end rules).
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/door_config.h"

namespace kestamor {

// Leading and trailing blanks (character 32 only) removed.
std::string trimBlanks(std::string_view text);
// The text before its first NUL, unchanged; without a NUL, trimBlanks.
std::string cleanLine(std::string_view text);
// ASCII letters upper-cased; every other byte kept.
std::string upperCase(std::string_view text);
// A number joined into a text: decimal, one leading blank when not negative.
std::string numberForm(std::int64_t value);
// parseInteger of cleanLine(text), kept as its low 16 bits.
std::int16_t lineValue(std::string_view text);

// Fills nodeLine, portGiven, portOverride, irqOverride and localRequested
// from the text after the program name ("LOCAL" or "node[/port[/irq]]").
void parseCommandLine(DoorConfig& config, std::string_view commandLine);

// Gives the next line without its end; false at the end of the text.
using NextLine = std::function<bool(std::string&)>;

// Splits a text in memory the way TextReader splits a file: a line ends at
// CR LF, a lone CR or a lone LF; the last line needs no end; a line keeps at
// most maxLine bytes.
class LineSplitter {
 public:
  explicit LineSplitter(std::string_view text, std::size_t maxLine = 32767) : text_(text), maxLine_(maxLine) {}
  bool operator()(std::string& line);

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t maxLine_;
};

// DOOR.CFG: lines 1..100 through cleanLine into dropDirs; later lines are
// not read. Returns the number of lines stored.
int loadDoorCfg(DoorConfig& config, const NextLine& next);
// CDKEST.CFG: the 14 header lines, then the CD lines (cdLines, cdCount).
void loadCdkestCfg(DoorConfig& config, const NextLine& next);

// The idle limit a call gets when CDKEST.CFG line 8 gives none.
constexpr std::int16_t kDefaultIdleLimit = 10;
// An idle limit below one minute (0, negative, line 8 empty or missing)
// would end every call at its first minute tick: it becomes
// kDefaultIdleLimit. Returns the line that tells the sysop so, or empty when
// the limit stands.
std::string replaceMissingIdleLimit(DoorConfig& config);

// The drop-file directory DOOR.CFG gives for node line n; empty for a line
// that was not stored (0, negative, beyond 100 or beyond the file).
const std::string& dropDirFor(const DoorConfig& config, int n);

}  // namespace kestamor
