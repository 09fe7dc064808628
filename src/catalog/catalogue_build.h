#pragma once
// Building a CD's description directory from the disc itself: a file list
// DIR<d> for every directory, the directory list DIR (and DISK.CLR when
// asked), and for a disc that is not in the numbered layout the drive's map
// (platform/fs/drive_map.h) that serves its directories under numbered names.
//
// Writing is safe: everything is written into a new directory beside the
// old one and swapped into place in one rename, so an interrupted build
// leaves the old catalogue whole; the catalogue it replaces is kept as
// DESC<n>.OLD. An existing catalogue is replaced only when forced.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kestamor {

class DiscReader;

struct BuildSettings {
  int cdNumber = 0;
  std::string discRoot;  // Linux path of the disc's root, read when disc is null
  DiscReader* disc = nullptr;  // how the disc is read otherwise
  std::string discName;  // how reports name the root: the CD's path, "E:\"
  std::string descDir;   // Linux path of the description directory
  std::string mapFile;   // Linux path of the drive's map; empty: no drive
  std::map<int, std::string> titles;  // the sysop's titles by number
  bool force = false;
  bool colour = false;   // also DISK.CLR
  // Asked after each file: true stops the build (a signal), the new
  // catalogue's folder removed and the old catalogue untouched.
  std::function<bool()> stopRequested;
  std::size_t maxDescriptionLines = 10;
};

struct BuildCounts {
  int directories = 0, directoriesDone = 0;
  std::uint64_t files = 0, filesDone = 0;
  std::uint64_t bytes = 0, bytesDone = 0;
};

struct BuildSummary {
  BuildCounts counts;
  int listed = 0;           // file lines written
  int leftOut = 0;          // files reported and not listed
  int pipesReplaced = 0;    // descriptions whose "|" became "!"
  int descriptionsCut = 0;  // descriptions longer than an entry holds
  int fromArchive = 0, fromFilesBbs = 0, fromDescriptIon = 0, withoutDescription = 0;
  bool numberedLayout = false;
  bool mapWritten = false;
  bool replaced = false;    // an old catalogue was replaced (and kept as .OLD)
  bool stopped = false;     // stopRequested ended it: nothing was changed
};

// What a build tells as it goes.
class BuildListener {
 public:
  virtual ~BuildListener() = default;
  // A file or directory left out, and why: one line each.
  virtual void report(std::string_view line) = 0;
  // One line per file listed (shown with --verbose).
  virtual void listed(std::string_view line) = 0;
  // After each file and each directory.
  virtual void progress(const BuildCounts& counts) = 0;
  // Whether progress needs the totals (files and bytes of the whole disc),
  // which cost one more listing of every directory before the build.
  virtual bool wantsTotals() const { return true; }
};

// Builds the catalogue. False with *error set when nothing could be built
// (the old catalogue, if any, is then untouched).
bool buildCatalogue(const BuildSettings& settings, BuildListener& listener, BuildSummary& summary,
                    std::string* error);

// A titles file: lines "number title"; other lines are skipped.
std::map<int, std::string> parseTitles(std::string_view text);

}  // namespace kestamor
