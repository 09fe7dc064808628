#include "core/config_files.h"

#include <algorithm>

#include "platform/fs/dos_fs.h"
#include "platform/parse_integer.h"

namespace kestamor {

std::string trimBlanks(std::string_view text) {
  std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  std::size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

std::string cleanLine(std::string_view text) {
  std::size_t nul = text.find('\0');
  if (nul != std::string_view::npos) return std::string(text.substr(0, nul));
  return trimBlanks(text);
}

std::string upperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string numberForm(std::int64_t value) { return value < 0 ? std::to_string(value) : " " + std::to_string(value); }

std::int16_t lineValue(std::string_view text) {
  return static_cast<std::int16_t>(parseInteger(cleanLine(text)));
}

void parseCommandLine(DoorConfig& config, std::string_view commandLine) {
  std::size_t first = commandLine.find_first_not_of(' ');
  std::string text = upperCase(first == std::string_view::npos ? std::string_view{} : commandLine.substr(first));
  if (text == "LOCAL") {
    config.localRequested = true;
    return;
  }
  // Words are the non-empty runs between "/" characters; blanks stay inside.
  std::string words[3];
  int count = 0;
  std::size_t pos = 0;
  while (count < 3 && pos < text.size()) {
    std::size_t end = text.find('/', pos);
    if (end == std::string::npos) end = text.size();
    if (end > pos) words[count++] = text.substr(pos, end - pos);
    pos = end + 1;
  }
  if (count >= 1) config.nodeLine = lineValue(words[0]);
  if (count >= 2) {
    config.portGiven = true;
    config.portOverride = lineValue(words[1]);
  }
  if (count >= 3) config.irqOverride = lineValue(words[2]);
}

bool LineSplitter::operator()(std::string& line) {
  line.clear();
  if (pos_ >= text_.size()) return false;
  std::size_t end = text_.find_first_of("\r\n", pos_);
  if (end == std::string_view::npos) end = text_.size();
  line.assign(text_.substr(pos_, std::min(end - pos_, maxLine_)));
  pos_ = end;
  if (pos_ < text_.size()) {
    if (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') ++pos_;
    ++pos_;
  }
  return true;
}

int loadDoorCfg(DoorConfig& config, const NextLine& next) {
  constexpr int kStored = static_cast<int>(std::tuple_size_v<decltype(config.dropDirs)>) - 1;
  int n = 0;
  std::string line;
  // Lines past the hundredth are not read at all: no node word can name them.
  while (n < kStored && next(line)) config.dropDirs[static_cast<std::size_t>(++n)] = cleanLine(line);
  return n;
}

void loadCdkestCfg(DoorConfig& config, const NextLine& next) {
  std::string line;
  for (int n = 1; n <= 14; ++n) {
    if (!next(line)) return;  // a short file: the rest keeps its defaults, no CD
    // Every header line loses its outer blanks; a NUL ends the value there, as
    // it would have ended the name handed to the file system.
    std::string value = cleanLine(trimBlanks(line));
    switch (n) {
      case 2: config.timeLimitText = value; break;
      case 3: config.downloadLimitK = value; break;
      case 5: config.homeDir = value; break;
      case 7: config.activityLog = lineValue(value); break;
      case 8: config.idleLimit = lineValue(value); break;
      case 9: config.localWorkDir = value; break;
      case 10: config.fossilMode = lineValue(value); break;
      case 12: config.descMode = lineValue(value); break;
      case 14: config.sysopLevel = value; break;
      default: break;  // lines 1, 4, 6, 11 and 13 are not used
    }
  }
  const std::size_t maxCds = config.cdLines.size() - 1;
  std::size_t i = 0;
  while (i < maxCds && next(line)) {
    ++i;
    // The first CD line loses its blanks; later ones are kept exactly as read.
    config.cdLines[i] = i == 1 ? trimBlanks(line) : line;
    // The blank line that ends the list is stored and counted.
    if (cleanLine(config.cdLines[i]).empty()) break;
  }
  config.cdCount = static_cast<std::int16_t>(i);
}

std::string replaceMissingIdleLimit(DoorConfig& config) {
  if (config.idleLimit > 0) return {};
  std::string text = "CDKEST.CFG line 8 gives no idle limit (" + std::to_string(config.idleLimit) +
                     "), which would end every call at its first minute: " + std::to_string(kDefaultIdleLimit) +
                     " minutes are used";
  config.idleLimit = kDefaultIdleLimit;
  return text;
}

const std::string& dropDirFor(const DoorConfig& config, int n) {
  static const std::string kNone;
  if (n < 1 || n >= static_cast<int>(config.dropDirs.size())) return kNone;
  return config.dropDirs[static_cast<std::size_t>(n)];
}

}  // namespace kestamor
