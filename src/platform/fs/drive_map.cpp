/*
 * Rewrites the first component of a drive path by the lines of a small text map. applyDriveMap
 * works out the map's file name from the drive's link and passes it to applyDriveMapFile, which
 * reads and parses the file anew on each call that finds one. Nothing is cached, so an edited map
 * counts from the next lookup.
 */
#include "platform/fs/drive_map.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "platform/fs/dos_match.h"

namespace kestamor {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool linkExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// A map is a few lines; anything much larger is not one.
constexpr std::size_t kMaxMapBytes = 64 * 1024;

}  // namespace

std::string driveMapFile(const std::string& startDir, char driveLetter) {
  std::string base = startDir + "/dosdevices/";
  std::string up = base + upper(driveLetter) + ":";
  // The lower-case link wins when both exist. lstat sees the link itself, so one whose target is
  // gone still decides the case of the map's name.
  if (!linkExists(base + lower(driveLetter) + ":") && linkExists(up)) return up + ".map";
  return base + lower(driveLetter) + ":.map";
}

std::vector<DriveMapEntry> parseDriveMap(std::string_view text) {
  std::vector<DriveMapEntry> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // CR and LF each end a line; the empty line between them in a CR LF pair is skipped below.
    pos = end + 1;
    std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line[first] == '#') continue;
    line.remove_prefix(first);
    std::size_t gap = line.find_first_of(" \t");
    if (gap == std::string_view::npos) continue;
    DriveMapEntry e;
    e.name = std::string(line.substr(0, gap));
    std::string_view rest = line.substr(gap);
    std::size_t from = rest.find_first_not_of(" \t");
    std::size_t to = rest.find_last_not_of(" \t");
    if (from == std::string_view::npos) continue;
    rest = rest.substr(from, to - from + 1);
    bool usable = e.name.find_first_of("\\/") == std::string::npos && e.name != "." && e.name != "..";
    std::size_t i = 0;
    // Empty components are dropped, so doubled or outer separators do no harm and "\" alone leaves
    // discPath empty, the root. "GAMES\ARCADE" is cut at 5 and at its end, 12; i then becomes 13
    // and the loop stops.
    while (usable && i <= rest.size()) {
      std::size_t j = rest.find_first_of("\\/", i);
      if (j == std::string_view::npos) j = rest.size();
      std::string comp(rest.substr(i, j - i));
      if (comp == "." || comp == "..") usable = false;
      if (!comp.empty()) e.discPath.push_back(std::move(comp));
      i = j + 1;
    }
    if (usable) out.push_back(std::move(e));
  }
  return out;
}

std::string formatDriveMap(const std::vector<DriveMapEntry>& entries, std::string_view comment) {
  std::string text = "# " + std::string(comment) + "\n";
  for (const DriveMapEntry& e : entries) {
    std::string path;
    for (const std::string& c : e.discPath) path += (path.empty() ? "" : "\\") + c;
    // The root is written as "\" because parseDriveMap skips a line that has no second field.
    text += e.name + " " + (path.empty() ? "\\" : path) + "\n";
  }
  return text;
}

namespace {
std::vector<DriveMapEntry> readMapFile(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::string text(kMaxMapBytes, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file shorter than the buffer sets the stream's fail state, yet gcount still tells how many
  // bytes arrived.
  text.resize(static_cast<std::size_t>(in.gcount()));
  return parseDriveMap(text);
}
}  // namespace

std::vector<DriveMapEntry> readDriveMap(const std::string& startDir, char driveLetter) {
  return readMapFile(driveMapFile(startDir, driveLetter));
}

void applyDriveMap(const std::string& startDir, char driveLetter, std::vector<std::string>& comps) {
  // The drive's root and a leading ".." have no name to map; leaving here also saves the link
  // lookups in driveMapFile.
  if (comps.empty() || comps[0] == "..") return;
  applyDriveMapFile(driveMapFile(startDir, driveLetter), comps);
}

void applyDriveMapFile(const std::string& file, std::vector<std::string>& comps) {
  if (comps.empty() || comps[0] == "..") return;
  // Most drives have no map: one failed lstat is all they pay.
  if (!linkExists(file)) return;
  // The first matching line wins, and its result is not looked up again, so entries naming each
  // other cannot loop.
  for (const DriveMapEntry& e : readMapFile(file)) {
    if (!equalsIgnoringCase(e.name, comps[0])) continue;
    comps.erase(comps.begin());
    comps.insert(comps.begin(), e.discPath.begin(), e.discPath.end());
    return;
  }
}

}  // namespace kestamor
