// Cutting a CD line of the table and the path rules of a CD.
#include "catalog/catalogue.h"

#include "core/door_config.h"
#include "platform/fs/dos_fs.h"
#include "platform/parse_integer.h"

namespace kestamor {
namespace {

// Characters first..first+width-1 (1-based) of text, shorter or empty past its end.
std::string_view columns(std::string_view text, std::size_t first, std::size_t width) {
  // The check comes first because substr throws when its start lies past the end; a field that is
  // merely cut short comes back shorter.
  if (text.size() < first) return {};
  return text.substr(first - 1, width);
}

}  // namespace

// Cuts fixed columns: title 1-32, off-line flag 33, security level 35-38, path 40-42. Trailing
// blanks go first, so a title with no field after it ends at its last letter, while one followed
// by other fields keeps its padding.
CdEntry cdEntryFromLine(std::string_view line) {
  std::size_t end = line.find_last_not_of(' ');
  line = end == std::string_view::npos ? std::string_view{} : line.substr(0, end + 1);
  CdEntry cd;
  cd.title = std::string(columns(line, 1, 32));
  cd.offLine = columns(line, 33, 1) == "1";
  cd.securityLevel = static_cast<std::int16_t>(parseInteger(columns(line, 35, 4)));
  cd.cdPath = std::string(columns(line, 40, 3));
  return cd;
}

CdEntry cdEntryFor(const DoorConfig& config, int cdNumber) {
  // The CD number is itself the index, so element 0 is never returned; a number out of range gives
  // a default entry.
  if (cdNumber < 1 || cdNumber > config.cdCount || static_cast<std::size_t>(cdNumber) >= config.cdLines.size())
    return {};
  return cdEntryFromLine(config.cdLines[static_cast<std::size_t>(cdNumber)]);
}

std::string descDirFor(std::string_view homeDir, int cdNumber) {
  return std::string(homeDir) + "\\DESC" + std::to_string(cdNumber);
}

std::string cdDirectoryPath(std::string_view cdPath, std::string_view typedNumber) {
  // Pads to three digits: "5" gives "005A", "12" gives "012A". No separator is added, so cdPath
  // must bring its own.
  std::string padded(typedNumber.size() < 3 ? 3 - typedNumber.size() : 0, '0');
  padded += typedNumber;
  return std::string(cdPath) + padded + "A";
}

}  // namespace kestamor
