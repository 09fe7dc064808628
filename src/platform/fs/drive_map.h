#pragma once
// A disc laid out by topic (GAMES\ARCADE, UTILS\DISK) is served under the
// door's numbered directory names through a map kept beside the drive link:
// dosdevices/e:.map holds lines "005A GAMES\ARCADE", so that E:\005A\GO.ZIP
// opens E:\GAMES\ARCADE\GO.ZIP. The map works on names, before the drive is
// read, so it serves a directory drive and a disc image alike.
//
// Format: one directory per line, the name the door asks for (matched
// ignoring case), blanks, then the directory's path from the drive's root
// ("\" or "/" between names; "\" alone is the root itself). Empty lines and
// lines starting with "#" are skipped; a line naming "." or ".." anywhere,
// or a key of more than one name, is ignored.
#include <string>
#include <string_view>
#include <vector>

namespace kestamor {

struct DriveMapEntry {
  std::string name;                   // "005A"
  std::vector<std::string> discPath;  // {"GAMES", "ARCADE"}; empty: the root
};

// dosdevices/<letter>:.map in the start directory, with the letter in the
// case of the drive's link (lower case when there is no link).
std::string driveMapFile(const std::string& startDir, char driveLetter);

// The entries of a map's text, in file order.
std::vector<DriveMapEntry> parseDriveMap(std::string_view text);
// A map's text for these entries, one line each, after a comment line.
std::string formatDriveMap(const std::vector<DriveMapEntry>& entries, std::string_view comment);
// The entries of drive letter's map; none when there is no map.
std::vector<DriveMapEntry> readDriveMap(const std::string& startDir, char driveLetter);

// The resolver's hook: when the first of comps (a path from the root of
// drive letter) is a mapped name, it is replaced by the mapped path.
void applyDriveMap(const std::string& startDir, char driveLetter, std::vector<std::string>& comps);
// The same with the map file's path known (the drive's link + ".map").
void applyDriveMapFile(const std::string& mapFile, std::vector<std::string>& comps);

}  // namespace kestamor
