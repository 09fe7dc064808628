#pragma once
// Disc images built at test time from a small folder with Debian's
// mastering tools (genisoimage, xorriso), and raw .cue/.bin images made from
// them by wrapping each 2048-byte sector in a 2352-byte MODE1 sector.
#include <filesystem>
#include <string>

namespace kestamor::test {

enum class IsoKind {
  level1,     // 8.3 names with ";1", no extensions
  joliet,     // level 1 plus a Joliet tree
  rockRidge,  // level 1 plus Rock Ridge names
  level3,     // ISO level 3 with Joliet and Rock Ridge (xorriso)
};

// Builds an image of tree at out; false with *why when the tool failed.
bool makeIso(const std::filesystem::path& tree, const std::filesystem::path& out, IsoKind kind, std::string* why);

// Writes bin as iso's sectors in raw MODE1/2352 form and cue as its sheet;
// false with *why on a write failure.
bool makeCueBin(const std::filesystem::path& iso, const std::filesystem::path& cue,
                const std::filesystem::path& bin, std::string* why);

// Makes the files head and tail (names of one length, tail right after head
// in the directory, head's size a whole number of sectors) one file of two
// extents named head, as a mastering tool writes a file too large for one
// extent: head's records get the "more extents follow" flag and tail's
// records take head's name, in every name form the image holds (ISO 9660,
// Joliet, Rock Ridge). alsoTail sets the flag on tail's records as well, so
// that the chain breaks off (a damaged image). false with *why when a name
// is not found.
bool joinAsExtents(const std::filesystem::path& iso, const std::string& head, const std::string& tail, bool alsoTail,
                   std::string* why);

// Points every directory record named dir (its ISO 9660 name, as in a
// Rock Ridge image without Joliet) at the root directory's extent, as a
// damaged or hostile image may: the directory is the root again, a loop.
// false with *why when no such record is found.
bool pointAtRoot(const std::filesystem::path& iso, const std::string& dir, std::string* why);

// Replaces the Rock Ridge name entry holding exactly from with one holding
// to (of the same length): a name no mastering tool writes ("REA\0ME.TXT").
bool patchRockName(const std::filesystem::path& iso, const std::string& from, const std::string& to, std::string* why);

// The offset of the first occurrence of bytes in file, or -1.
long long findInFile(const std::filesystem::path& file, const std::string& bytes);
// Overwrites bytes at offset of file.
void patchFile(const std::filesystem::path& file, long long offset, const std::string& bytes);

}  // namespace kestamor::test
