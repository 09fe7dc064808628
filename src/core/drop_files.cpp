#include "core/drop_files.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <span>
#include <utility>

#include "core/door.h"
#include "core/error_log.h"
#include "core/exit.h"
#include "core/read_text_file.h"
#include "platform/fs/replace_file.h"
#include "platform/fs/file_identity.h"
#include "platform/fs/file_lock.h"
#include "platform/fs/text_file.h"
#include "platform/parse_integer.h"

namespace kestamor {
namespace {

constexpr std::size_t kDoorSysLines = 52;
constexpr std::size_t kUserInfoLines = 18;

std::string userInfoPath(const Door& door) {
  return dropDirFor(door.config, door.config.nodeLine) + "\\USERINFO.DAT";
}

// The identity of the file a DOS path leads to; empty when it leads nowhere.
std::optional<FileIdentity> identityOf(const Door& door, const std::string& path) {
  std::string real = door.fs.resolve(path);
  if (real.empty()) return std::nullopt;
  return fileIdentity(real);
}

// Whether the drop file is still the one this call read. The board writes
// a node's files anew for every call it starts there: changed, they are a
// newer call's, which the write-back must not overwrite. (One that is gone
// is written as before; a folder that went with it is said as a write that
// failed.)
bool stillAsRead(Door& door, const std::string& path, const std::optional<FileIdentity>& asRead) {
  std::optional<FileIdentity> now = identityOf(door, path);
  if (!asRead || !now || now == asRead) return true;
  logError(door, "File " + path +
                     " was written anew by the board after this call read it (a newer call on the node): nothing is "
                     "written back to it");
  return false;
}

// A drop file is a few hundred bytes; one far beyond that is not the board's.
constexpr std::size_t kDropFileLimit = 1 << 20;

// The minutes a call gets when neither CDKEST.CFG nor DOOR.SYS gives any.
constexpr int kMinutesWithoutBoardTime = 60;

// Reads a drop file whole into *bytes and up to `count` of its lines into
// entries 1.. of `lines`, each through `keep`. True when the file was read
// to its end (only such a file is written back at exit: a half-read one would
// cost the board what was never read).
template <class Lines, class Keep>
bool readDropFile(Door& door, const std::string& path, std::string* bytes, Lines& lines, std::size_t count, Keep keep,
                  std::optional<FileIdentity>* identity) {
  *identity = identityOf(door, path);
  bool whole = readWholeFile(door, path, bytes, kDropFileLimit);
  if (!whole && bytes->size() >= kDropFileLimit)
    logError(door, "File " + path + " is longer than " + std::to_string(kDropFileLimit) +
                       " bytes: it is not written back");
  LineSplitter next(*bytes);
  std::string line;
  for (std::size_t n = 1; n <= count && next(line); ++n) lines[n] = keep(line);
  return whole;
}

std::string keepTrimmed(std::string_view line) { return trimBlanks(line); }
std::string keepClean(std::string_view line) { return cleanLine(line); }

// Replaces a drop file by its rewritten bytes (see rewrittenDropFile).
template <class Lines>
void rewriteDropFile(Door& door, const std::string& path, const std::string& original, const Lines& lines,
                     std::size_t count, std::string (*asRead)(std::string_view)) {
  std::string bytes = rewrittenDropFile(original, std::span<const std::string>(lines.data(), count + 1), asRead);
  int code = 0;
  int err = 0;
  std::string real = door.fs.resolve(path, &code);
  // The new file goes where a chain of links ends, so the links stay.
  if (!real.empty()) real = linkChainEnd(real, &err);
  if (err == 0) err = real.empty() ? ENOENT : replaceFileContent(real, bytes, {.lock = door.config.shareMode});
  if (err != 0) door.trap(runTimeErrorFor(err), "File " + path + " cannot be written: " + std::strerror(err));
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;  // lower case and anything else count as 0
}

// DOOR.SYS is not there: said on the screen and in ERROR.LOG, and the call
// ends.
[[noreturn]] void endWithoutDoorSys(Door& door, std::string* failure) {
  CallState& call = door.call;
  std::string text = "File " + call.doorSysPath + " is missing. " + dateText(door.clock) + " " + timeText(door.clock);
  door.term.localClear();
  door.term.localWrite(text, true);
  logError(door, text);
  if (failure) *failure = text;
  // Nothing of this call goes back to the board: USERINFO.DAT stays as read.
  call.userInfoRead = false;
  exitSequence(door);
}

// The call's minutes: CDKEST.CFG's limit, else DOOR.SYS line 19's minutes
// left (boardMinutes), else a fixed hour, of which the sysop is told.
std::string timeLimitText(Door& door, const std::string& boardMinutes) {
  const DoorConfig& config = door.config;
  std::string limit = cleanLine(config.timeLimitText).empty() ? boardMinutes : config.timeLimitText;
  if (cleanLine(limit).empty()) {
    limit = std::to_string(kMinutesWithoutBoardTime);
    logError(door, "File " + door.call.doorSysPath +
                       " holds no minutes left (line 19) and CDKEST.CFG line 2 no limit: the call is given " + limit +
                       " minutes");
  }
  return limit;
}

}  // namespace

void readDropFiles(Door& door, std::string* failure) {
  DoorConfig& config = door.config;
  CallState& call = door.call;

  // 1. USERINFO.DAT, also in a local call; missing is no error.
  std::string userInfo = userInfoPath(door);
  if (door.fs.fileExists(userInfo))
    call.userInfoRead =
        readDropFile(door, userInfo, &call.userInfoBytes, call.userInfoLines, kUserInfoLines, keepClean,
                     &call.userInfoIdentity);

  // 2. DOOR.SYS must be there.
  if (!door.fs.fileExists(call.doorSysPath)) endWithoutDoorSys(door, failure);

  // 3. Every line stripped.
  call.doorSysRead =
      readDropFile(door, call.doorSysPath, &call.doorSysBytes, call.doorSysLines, kDoorSysLines, keepTrimmed,
                   &call.doorSysIdentity);
  const auto& line = call.doorSysLines;
  std::string portName = cleanLine(line[1]);
  call.nodeNumber = line[4];
  call.lineSpeed = cleanLine(line[5]);
  call.userName = line[10];
  call.securityLevel = line[15];
  call.sysopName = line[35];
  call.eventTime = line[37];
  call.filesAvailable = parseCount(cleanLine(line[46]));

  // 4. Colour only for exactly "GR".
  call.ansiColour = line[20] == "GR";

  // 5. The byte allowance stays a text of digits.
  call.bytesAvailable = (cleanLine(config.downloadLimitK).empty() ? cleanLine(line[31]) : config.downloadLimitK) + "000";

  // 6. User record 1 is the sysop: no limits.
  if (line[26] == "1") {
    call.filesAvailable = 9999;
    call.bytesAvailable = "99999000";
  }

  // 7. A local caller.
  if (upperCase(portName) == "COM0:" || config.localRequested) {
    call.local = true;
    call.filesAvailable = 9999;
    call.bytesAvailable = "99999000";
  }

  // 8. Time, then the port digit. A DOOR.SYS that stops before the minutes
  // left would give a limit of 0, a call that ends at the first tick: the
  // sysop is told, and the caller gets a fixed hour.
  const std::string limit = timeLimitText(door, line[19]);
  call.minutesLeftText = limit;
  call.timeLimit = lineValue(limit);
  call.minutesLeft = call.timeLimit;
  call.doorSysPort = static_cast<std::int16_t>(parseInteger(portName.size() > 3 ? portName.substr(3, 1) : ""));
  call.port = call.doorSysPort;
}

std::vector<std::string> pcboardItems(const NextLine& next, std::size_t max) {
  std::vector<std::string> items;
  std::string line;
  while (items.size() < max && next(line)) {
    std::size_t pos = 0;
    for (;;) {
      while (pos < line.size() && line[pos] == ' ') ++pos;
      std::size_t comma;
      if (pos < line.size() && line[pos] == '"') {
        std::size_t close = line.find('"', pos + 1);
        if (close == std::string::npos) close = line.size();
        items.push_back(line.substr(pos + 1, close - pos - 1));
        comma = line.find(',', close);  // what follows the quote is skipped
      } else {
        comma = line.find(',', pos);
        items.push_back(line.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
      }
      if (items.size() >= max || comma == std::string::npos) break;
      pos = comma + 1;
    }
  }
  return items;
}

std::optional<std::int16_t> roundedValue(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size() && text[pos] == ' ') ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) negative = text[pos++] == '-';
  double value = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    value = value * 10 + (text[pos++] - '0');
    if (value > 1e6) return std::nullopt;
  }
  if (pos < text.size() && text[pos] == '.') {
    double scale = 0.1;
    for (++pos; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos, scale /= 10) value += (text[pos] - '0') * scale;
  }
  value = std::nearbyint(negative ? -value : value);  // halves go to the even neighbour
  if (value < -32768 || value > 32767) return std::nullopt;
  return static_cast<std::int16_t>(value);
}

std::int16_t pcboardBaseAddress(std::string_view item) {
  int a = item.size() > 0 ? hexDigit(item[0]) : 0;
  int b = item.size() > 1 ? hexDigit(item[1]) : 0;
  int c = item.size() > 2 && item[2] >= '0' && item[2] <= '9' ? item[2] - '0' : 0;
  return static_cast<std::int16_t>(a * 256 + b * 16 + c);
}

void readPcboardDat(Door& door) {
  const std::string path = "PCBOARD.DAT";
  if (!door.fs.fileExists(path)) return;  // the port stays the DOOR.SYS digit
  std::vector<std::string> items;
  if (!readTextFile(door, path, [&](const NextLine& next) { items = pcboardItems(next, 160); })) return;

  CallState& call = door.call;
  auto shortFile = [&](int item) {
    door.trap(62, "File " + path + " ends before item " + std::to_string(item));
  };
  if (items.size() < 56) return shortFile(56);
  std::optional<std::int16_t> port = roundedValue(items[51].size() > 3 ? std::string_view(items[51]).substr(3) : "");
  if (!port) return door.trap(6, "File " + path + ": port number out of range: " + items[51]);
  call.port = *port;
  call.hangupExtra = items[55];
  if (call.port <= 2) return;
  // Ports above 2 name their interrupt line and UART base address.
  if (items.size() < 160) return shortFile(160);
  std::optional<std::int16_t> irq = roundedValue(items[158]);
  if (!irq) return door.trap(6, "File " + path + ": interrupt line out of range: " + items[158]);
  call.irq = *irq;
  call.port = pcboardBaseAddress(items[159]);
}

std::string rewrittenDropFile(std::string_view original, std::span<const std::string> lines,
                              std::string (*asRead)(std::string_view)) {
  const std::size_t count = lines.size() - 1;
  std::string out;
  std::size_t pos = 0;
  std::size_t n = 0;
  // The lines as the file has them: the line, then its own end.
  while (pos < original.size()) {
    std::size_t end = original.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = original.size();
    std::size_t next = end;
    if (next < original.size()) next += original.compare(next, 2, "\r\n") == 0 ? 2 : 1;
    std::string_view text = original.substr(pos, end - pos);
    ++n;
    // Cut as the reader cut it, so that a line the door left alone compares equal.
    if (n <= count && asRead(text.substr(0, std::min(text.size(), TextReader::kMaxLine))) != lines[n])
      out += lines[n];
    else
      out += text;
    out += original.substr(end, next - end);
    pos = next;
  }
  // A short file gets the lines it lacked; the last old one needs an end first.
  if (n < count && !out.empty() && out.back() != '\n' && out.back() != '\r') out += "\r\n";
  for (++n; n <= count; ++n) out += lines[n] + "\r\n";
  return out;
}

void writeDropFiles(Door& door) {
  CallState& call = door.call;
  // A local caller's files are the sysop's test files: they stay as they are.
  if (call.local || call.dropFilesWritten) return;
  call.dropFilesWritten = true;
  if (door.beforeDropFiles) std::exchange(door.beforeDropFiles, nullptr)();
  // The minutes spent in the door, whichever limit the call had; the minute
  // that ended the call is one of them.
  std::string usedText = std::to_string(call.elapsedMinutes);

  if (call.doorSysRead && stillAsRead(door, call.doorSysPath, call.doorSysIdentity)) {
    call.doorSysLines[19] = usedText;
    rewriteDropFile(door, call.doorSysPath, call.doorSysBytes, call.doorSysLines, kDoorSysLines, keepTrimmed);
  }
  std::string userInfo = userInfoPath(door);
  if (call.userInfoRead && door.fs.fileExists(userInfo) && stillAsRead(door, userInfo, call.userInfoIdentity)) {
    call.userInfoLines[8] = usedText;
    rewriteDropFile(door, userInfo, call.userInfoBytes, call.userInfoLines, kUserInfoLines, keepClean);
  }
}

}  // namespace kestamor
