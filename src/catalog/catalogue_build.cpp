/*
 * Builds a disc's catalogue in a scratch directory and puts it in place once it is complete.
 * buildCatalogue checks the places, plans the disc's directories, lets Builder write one file list
 * per planned directory, then writes the directory list, swaps the folders and places the drive's
 * map. The directory list comes after the file lists because a directory's title may be the
 * heading found while its list was written. Counters gather in one BuildSummary that Builder holds
 * by reference. Until the swap succeeds, a failure or a stop removes the scratch directory and
 * leaves the present catalogue alone.
 */
#include "catalog/catalogue_build.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <set>

#include "catalog/description_files.h"
#include "catalog/directory_list_write.h"
#include "catalog/disc_reader.h"
#include "catalog/disc_layout.h"
#include "catalog/file_list_write.h"
#include "core/config_files.h"
#include "platform/fs/disc_walk.h"
#include "platform/fs/dos_match.h"
#include "platform/fs/drive_map.h"
#include "platform/fs/durable_file.h"
#include "platform/fs/path_probe.h"
#include "platform/fs/replace_file.h"
#include "platform/fs/scratch_dir.h"

namespace kestamor {
namespace {

// A description file larger than this is no list a board wrote.
constexpr std::size_t kMostDescriptionBytes = 8 * 1024 * 1024;

std::string errorText(int err) { return std::strerror(err); }

// "/cd/DESC1" gives "/cd", "/DESC1" gives "/" and a bare "DESC1" gives ".". The scratch directory
// is made in this parent, since a rename cannot cross file systems.
std::string parentOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Titles the disc gives its directories in an index file at its root:
// lines "key title", the key a directory's path from the root
// ("GAMES\ARCADE"), its name or its number. Lines naming no directory are skipped,
// so an index of something else changes nothing.
std::map<int, std::string> indexTitles(DiscReader& disc, const std::vector<DiscEntry>& rootEntries,
                                       const std::vector<PlannedDirectory>& dirs) {
  // Keyed by directory number. The first title found for a number stays, so DIRS.TXT outranks
  // INDEX.TXT and an earlier line outranks a later one.
  std::map<int, std::string> titles;
  for (const char* indexName : {"DIRS.TXT", "INDEX.TXT"}) {
    for (const DiscEntry& e : rootEntries) {
      // The match ignores case and whatever stripVersion drops, but the read below passes the name
      // exactly as the disc lists it.
      if (!e.regularFile || !equalsIgnoringCase(stripVersion(e.name), indexName)) continue;
      std::string text = disc.read({}, e.name, kMostDescriptionBytes);
      LineSplitter next(text);
      std::string line;
      while (next(line)) {
        std::string_view rest = line;
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
        // The key ends at the first blank, so a key never holds one. A line with a key and nothing
        // after it has no title to give.
        std::size_t gap = rest.find_first_of(" \t");
        if (gap == std::string_view::npos) continue;
        std::string key(rest.substr(0, gap));
        while (!key.empty() && (key.back() == '\\' || key.back() == '/')) key.pop_back();
        for (char& c : key)
          if (c == '/') c = '\\';
        std::string title = cleanDescription(rest.substr(gap));
        if (title.empty()) continue;
        for (const PlannedDirectory& d : dirs) {
          std::string joined;
          for (const std::string& c : d.path) joined += (joined.empty() ? "" : "\\") + c;
          // A last name such as "ARCADE" may fit several directories, and each of them then takes
          // the title. The number is compared as text: "5" names directory 5, "05" does not.
          bool named = equalsIgnoringCase(key, joined) ||
                       (!d.path.empty() && equalsIgnoringCase(key, d.path.back())) || key == std::to_string(d.number);
          if (named && !titles.count(d.number)) titles[d.number] = title;
        }
      }
    }
  }
  return titles;
}

// The working state of one build. Except for newDir it holds references, so the settings, reader,
// listener and summary must outlive it. It is made once the scratch directory exists, because
// writeDirectory creates its files there.
struct Builder {
  const BuildSettings& s;
  DiscReader& disc;
  BuildListener& listener;
  BuildSummary& summary;
  std::string newDir;

  // Counting and reporting happen together, so summary.leftOut equals the number of "left out"
  // lines the listener received.
  void leaveOut(const std::string& line) {
    ++summary.leftOut;
    listener.report("left out: " + line);
  }

  // Both description files of a directory; FILES.BBS comes before
  // DESCRIPT.ION.
  void readDescriptions(const PlannedDirectory& d, const std::vector<DiscEntry>& entries, DirectoryDescriptions& bbs,
                        DirectoryDescriptions& ion) {
    // All names of the directory are gathered before a description file is read, because
    // readFilesBbs may ask through known about a file in any place of the listing. Upper case on
    // both sides makes the lookup ignore case.
    std::set<std::string> onDisc;
    for (const DiscEntry& e : entries) onDisc.insert(upperCase(stripVersion(e.name)));
    auto known = [&](std::string_view name) { return onDisc.count(upperCase(name)) != 0; };
    for (const DiscEntry& e : entries) {
      if (!e.regularFile || !isDescriptionFile(e.name)) continue;
      std::string text = disc.read(d.path, e.name, kMostDescriptionBytes);
      LineSplitter next(text);
      if (equalsIgnoringCase(stripVersion(e.name), "FILES.BBS"))
        readFilesBbs(next, bbs, known);
      else
        readDescriptIon(next, ion);
    }
  }

  // Why a file is not listed, as the report line ends; empty when it is.
  std::string whyLeftOut(const PlannedDirectory& d, const DiscEntry& e, const std::string& name, NameProblem why,
                         std::set<std::string>& listedNames) {
    // The tests run in a fixed order and the first that fails gives the reason. An empty name
    // means that dosListName found no usable one and set why.
    if (name.empty()) return std::string(nameProblemText(why));
    // Two disc names can lead to the same list name. The insert fails for the second, so the
    // earlier entry in writeDirectory's sorted order keeps the name.
    if (!listedNames.insert(name).second) return "another file here is listed as " + name;
    if (e.size > kLargestListedSize) return "too large for the size column";
    // Listed, it would be found by a caller as a failed download.
    return disc.unreadable(d.path, e.name);
  }

  // The description of a listed file: the archive's own, else FILES.BBS's,
  // else DESCRIPT.ION's; *source says which.
  std::optional<std::string> descriptionOf(const PlannedDirectory& d, const DiscEntry& e,
                                           const DirectoryDescriptions& bbs, const DirectoryDescriptions& ion,
                                           std::string* source) {
    // Exactly one of the four source counters rises in each call. As writeFile calls this once per
    // listed file, the four add up to summary.listed.
    std::optional<std::string> raw = disc.archiveDescription(d.path, e.name);
    // An archive comment that cleans down to nothing counts as none, so the description files
    // still get their turn.
    if (raw && cleanDescription(*raw).empty()) raw.reset();
    if (raw) {
      *source = "archive";
      ++summary.fromArchive;
    } else if (const std::string* text = bbs.find(e.name)) {
      raw = *text;
      *source = "FILES.BBS";
      ++summary.fromFilesBbs;
    } else if (const std::string* line = ion.find(e.name)) {
      raw = *line;
      *source = "DESCRIPT.ION";
      ++summary.fromDescriptIon;
    } else {
      *source = "no description";
      ++summary.withoutDescription;
    }
    return raw;
  }

  // The lines of one listed file.
  void writeFile(const PlannedDirectory& d, const DiscEntry& e, const std::string& name, const std::string& where,
                 const DirectoryDescriptions& bbs, const DirectoryDescriptions& ion, DurableFile& out) {
    FileListEntry entry;
    entry.name = name;
    entry.size = e.size;
    entry.date = listDate(e.modified);
    std::string source;
    std::optional<std::string> raw = descriptionOf(d, e, bbs, ion, &source);
    int pipes = 0;
    // cleanDescription runs again on the chosen text, this time counting the "|" it replaced. A
    // "|" left in the text would make the file line read as a continuation line.
    if (raw) entry.description = cleanDescription(*raw, &pipes);
    if (pipes > 0) {
      ++summary.pipesReplaced;
      listener.report(where + ": \"|\" in its description written as \"!\"");
    }
    bool cut = false;
    // The entry may take several lines, up to maxDescriptionLines for its description. Write
    // errors are not looked at here: writeDirectory learns of them from finish().
    for (const std::string& l : fileListLines(entry, s.maxDescriptionLines, &cut)) out.line(l);
    if (cut) ++summary.descriptionsCut;
    ++summary.listed;
    listener.listed(where + " -> " + name + " (" + source + ")");
  }

  bool stopped(std::string* error) {
    // Calling an empty std::function throws, so a build without a stop callback is recognised
    // first. A true result obliges the caller to give up, as the error text already says that
    // nothing was changed.
    if (!s.stopRequested || !s.stopRequested()) return false;
    summary.stopped = true;
    *error = "stopped by a signal: nothing was changed";
    return true;
  }

  // Writes DIR<number> for one directory; false with *error on a write
  // failure or a stop.
  bool writeDirectory(const PlannedDirectory& d, std::string& heading, std::string* error) {
    const std::string shown = discPathText(s.discName, d.path);
    std::vector<DiscEntry> entries;
    int err = disc.list(d.path, entries);
    // A directory that cannot be listed does not end the build. Its DIR file is still written, so
    // the number it gets in the directory list has a file behind it.
    if (err != 0) listener.report(shown + ": cannot be read (" + errorText(err) + "): its list is empty");
    // In the order of the names the list shows.
    std::stable_sort(entries.begin(), entries.end(), [](const DiscEntry& a, const DiscEntry& b) {
      // Names differing only in case compare equal here, and the stable sort keeps them in the
      // disc's order. The order also decides which of two files with the same list name is listed.
      return upperCase(a.name) < upperCase(b.name);
    });
    DirectoryDescriptions bbs, ion;
    // Both description files must be read before the loop, since descriptionOf looks each file up
    // in them. The heading goes back to buildCatalogue for the title.
    readDescriptions(d, entries, bbs, ion);
    heading = bbs.heading;

    DurableFile out(newDir + "/DIR" + std::to_string(d.number));
    std::set<std::string> listedNames;
    for (const DiscEntry& e : entries) {
      if (!e.badName.empty()) {
        // The plan's walk told those of the directories it walked.
        if (summary.numberedLayout) leaveOut(shown + "\\" + e.name + ": " + e.badName);
        continue;
      }
      if (!e.regularFile) {
        // In the numbered layout a nested directory gets no list of its own, so it is reported.
        // Entries that are neither file nor directory are passed over silently.
        if (e.directory && summary.numberedLayout)
          leaveOut(shown + "\\" + e.name + "\\: a directory inside a numbered directory");
        continue;
      }
      // Description files are neither listed nor counted as done; countFiles leaves them out of
      // the totals as well.
      if (isDescriptionFile(e.name)) continue;
      std::vector<std::string> filePath = d.path;
      filePath.push_back(e.name);
      const std::string where = discPathText(s.discName, filePath);
      NameProblem why = NameProblem::none;
      std::string name = dosListName(e.name, &why);
      // Counted before it is known whether the file will be listed, so files left out move the
      // progress forward too.
      summary.counts.filesDone++;
      summary.counts.bytesDone += e.size;
      if (std::string left = whyLeftOut(d, e, name, why, listedNames); !left.empty())
        leaveOut(where + ": " + left);
      else
        writeFile(d, e, name, where, bbs, ion, out);
      listener.progress(summary.counts);
      // Returning here leaves this list unfinished. That does no harm because the caller removes
      // the whole scratch directory.
      if (stopped(error)) return false;
    }
    if (int werr = out.finish(); werr != 0) {
      *error = "cannot write " + out.path() + ": " + errorText(werr);
      return false;
    }
    return true;
  }
};

}  // namespace

// Reads "12 Games" as title 12. Leading blanks are allowed, and when a number comes twice the
// first title stays.
std::map<int, std::string> parseTitles(std::string_view text) {
  std::map<int, std::string> titles;
  LineSplitter next(text);
  std::string line;
  while (next(line)) {
    std::string_view rest = line;
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    // At most three digits are taken and a blank must follow: "007 Games" gives 7, while "1234
    // Games" is skipped because its fourth character is no blank. The limit also keeps atoi far
    // from overflow.
    std::size_t digits = 0;
    while (digits < rest.size() && digits < 3 && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    if (digits == 0 || (digits < rest.size() && rest[digits] != ' ' && rest[digits] != '\t')) continue;
    int number = std::atoi(std::string(rest.substr(0, digits)).c_str());
    std::string title = cleanDescription(rest.substr(digits));
    if (!title.empty() && !titles.count(number)) titles[number] = title;
  }
  return titles;
}

namespace {

// What must hold before anything is read: the disc, and a place for the
// catalogue. False with *error.
bool checkPlaces(const BuildSettings& s, bool* exists, std::string* error) {
  if (s.disc == nullptr && !isDirectory(s.discRoot)) {
    *error = "the disc " + s.discRoot + " is not a readable directory";
    return false;
  }
  *exists = pathExists(s.descDir);
  // Without force an existing path is refused whatever it is; the directory test below matters
  // only with force. The value left in *exists later chooses between a plain rename and an
  // exchange.
  if (*exists && !s.force) {
    *error = s.descDir + " already holds a catalogue: --force replaces it";
    return false;
  }
  if (*exists && !isDirectory(s.descDir)) {
    *error = s.descDir + " is not a directory";
    return false;
  }
  if (!isDirectory(parentOf(s.descDir))) {
    *error = "the home directory " + parentOf(s.descDir) + " is missing";
    return false;
  }
  return true;
}

// Totals for the progress bar: one pass over the names alone.
void countFiles(DiscReader& disc, const DiscPlan& plan, BuildCounts& counts) {
  counts.directories = static_cast<int>(plan.dirs.size());
  for (const PlannedDirectory& d : plan.dirs) {
    std::vector<DiscEntry> entries;
    // The result is ignored on purpose of the totals: an unreadable directory adds what was
    // listed, and writeDirectory reports it when its turn comes.
    disc.list(d.path, entries);
    for (const DiscEntry& e : entries) {
      if (!e.regularFile || isDescriptionFile(e.name)) continue;
      counts.files++;
      counts.bytes += e.size;
    }
  }
}

// A directory's title: the disc's own names first, then the sysop's, then
// the directory's path.
std::string titleOf(const PlannedDirectory& d, const std::string& heading, const std::map<int, std::string>& fromIndex,
                    const std::map<int, std::string>& fromSysop) {
  // The first title that is not empty wins: FILES.BBS heading, index file, sysop, then the path.
  // Without the first three, the path {"GAMES", "ARCADE"} gives "GAMES\ARCADE".
  if (!heading.empty()) return heading;
  if (auto it = fromIndex.find(d.number); it != fromIndex.end() && !it->second.empty()) return it->second;
  if (auto it = fromSysop.find(d.number); it != fromSysop.end() && !it->second.empty()) return it->second;
  std::string joined;
  for (const std::string& c : d.path) joined += (joined.empty() ? "" : "\\") + c;
  return joined.empty() ? "Root directory" : cleanDescription(joined);
}

// The directory list (and DISK.CLR), flushed with the folder. 0, or the
// errno with *file naming what could not be written.
int writeDirectoryList(const BuildSettings& s, const std::string& newDir, const std::vector<DirectoryTitle>& titles,
                       std::string* file) {
  {
    // The block ends this file's life before DISK.CLR is begun. *file is set before each finish(),
    // so an error code always comes with the path it belongs to.
    DurableFile dir(newDir + "/DIR");
    for (const std::string& line : directoryListLines(titles)) dir.line(line);
    *file = dir.path();
    if (int err = dir.finish(); err != 0) return err;
  }
  if (s.colour) {
    DurableFile clr(newDir + "/DISK.CLR");
    clr.put(colourListRecords(titles));
    *file = clr.path();
    if (int err = clr.finish(); err != 0) return err;
  }
  *file = newDir;
  // Syncing the folder last covers the entries of the file lists and the directory list, so they
  // are flushed before the swap makes them the catalogue.
  return syncDirectory(newDir);
}

// The drive's map, written beside the drive link under a name of its own
// (renamed into place after the catalogue's swap, so the two follow each
// other). Its path, or empty with *error.
std::string writeMapBeside(const BuildSettings& s, const DiscPlan& plan, std::string* error) {
  std::vector<DriveMapEntry> entries;
  for (const PlannedDirectory& d : plan.dirs) entries.push_back({numberedName(d.number), d.path});
  // Called only with a map file set, as buildCatalogue refuses an unnumbered disc without one. The
  // ".new" name is therefore never empty, which lets an empty result mean failure. A draft from an
  // earlier build is removed first.
  const std::string mapNew = s.mapFile + ".new";
  removeFileQuietly(mapNew);
  DurableFile map(mapNew);
  map.put(formatDriveMap(entries, "directories of CD " + std::to_string(s.cdNumber) +
                                      " under numbered names, written by kestamor-catalog build"));
  if (map.finish() != 0) {
    removeFileQuietly(mapNew);
    *error = "cannot write " + mapNew;
    return {};
  }
  return mapNew;
}

// The new catalogue in place of the old (kept as DESC<n>.OLD); 0 or the errno.
int swapIntoPlace(const BuildSettings& s, const std::string& newDir, bool exists, BuildSummary& summary) {
  // With no catalogue yet, a plain rename is enough. Otherwise the two folders trade names, so
  // descDir does not go missing in between.
  if (!exists) return renamePath(newDir, s.descDir);
  if (int err = exchangeDirectories(newDir, s.descDir); err != 0) return err;
  // newDir now holds the old catalogue.
  const std::string kept = s.descDir + ".OLD";
  // A rename cannot replace a directory that still has files in it, so the previous .OLD goes
  // first. If the old catalogue cannot be kept, it is deleted and the build still succeeds,
  // because the new one is already in place.
  removeTree(kept);
  if (renamePath(newDir, kept) != 0) removeTree(newDir);
  summary.replaced = true;
  return 0;
}

// The map renamed into place after the swap, or a map left from another
// disc removed: it would send the door to the wrong places.
bool placeMap(const BuildSettings& s, const std::string& mapNew, BuildSummary& summary, std::string* error) {
  if (!mapNew.empty()) {
    // This is the one failure that can follow the swap: the new catalogue stays, and the message
    // says so.
    if (int err = renamePath(mapNew, s.mapFile); err != 0) {
      *error = "the catalogue is in place but the directory map " + s.mapFile + " could not be written: " +
               errorText(err);
      return false;
    }
    summary.mapWritten = true;
  } else if (!s.mapFile.empty() && pathExists(s.mapFile)) {
    removeFileQuietly(s.mapFile);
  }
  return true;
}

}  // namespace

bool buildCatalogue(const BuildSettings& s, BuildListener& listener, BuildSummary& summary, std::string* error) {
  std::string scratch;
  // A caller may pass no error string. Pointing at a local one lets all the code below write
  // *error without testing it.
  if (error == nullptr) error = &scratch;
  summary = BuildSummary{};
  bool exists = false;
  if (!checkPlaces(s, &exists, error)) return false;
  // Filled only when the caller gave no reader. It is declared at this level because the disc
  // reference may point into it until the function returns.
  std::optional<DirectoryDisc> directoryDisc;
  if (s.disc == nullptr) directoryDisc.emplace(s.discRoot);
  DiscReader& disc = s.disc != nullptr ? *s.disc : *directoryDisc;
  const std::string parent = parentOf(s.descDir);
  // What an interrupted build left beside the catalogue goes first.
  const std::string prefix = "." + baseOf(s.descDir) + ".new-";
  // For ".../DESC1" the prefix is ".DESC1.new-", which does not match the ".DESC11.new-" of
  // another catalogue. This must run before makeScratchDir, whose directory starts with the same
  // prefix.
  removeEntriesStartingWith(parent, prefix);

  DiscPlan plan = planDisc(disc, s.discName);
  if (plan.error != 0) {
    *error = "cannot read the disc " + s.discName + ": " + errorText(plan.error);
    return false;
  }
  summary.numberedLayout = plan.numbered;
  // An unnumbered disc is usable only through a map, so it is refused here, before anything is
  // created.
  if (!plan.numbered && s.mapFile.empty()) {
    *error = "the disc is not in the numbered layout (001A, 002A, ...) and the CD's path names no drive "
             "to keep a directory map for";
    return false;
  }
  summary.counts.directories = static_cast<int>(plan.dirs.size());
  if (listener.wantsTotals()) countFiles(disc, plan, summary.counts);
  listener.progress(summary.counts);

  int err = 0;
  std::string newDir = makeScratchDir(parent, prefix, &err);
  if (newDir.empty()) {
    *error = "cannot create a directory in " + parent + ": " + errorText(err);
    return false;
  }
  Builder b{s, disc, listener, summary, newDir};
  for (const std::string& line : plan.leftOut) b.leaveOut(line);
  // Every failure between here and the swap goes through this, so that the scratch directory does
  // not stay behind.
  auto abandon = [&](const std::string& why) {
    removeTree(newDir);
    *error = why;
    return false;
  };
  setModeLessUmask(newDir, 0777);

  std::vector<DiscEntry> rootEntries;
  disc.list({}, rootEntries);
  const std::map<int, std::string> fromIndex = indexTitles(disc, rootEntries, plan.dirs);
  std::vector<DirectoryTitle> titles;
  for (const PlannedDirectory& d : plan.dirs) {
    std::string heading, why;
    // The stop is asked again after the directory, which catches one that arrives while a
    // directory without files is handled.
    if (!b.writeDirectory(d, heading, &why) || b.stopped(&why)) return abandon(why);
    summary.counts.directoriesDone++;
    listener.progress(summary.counts);
    titles.push_back({d.number, titleOf(d, heading, fromIndex, s.titles)});
  }
  std::string file;
  if (int werr = writeDirectoryList(s, newDir, titles, &file); werr != 0)
    return abandon("cannot write " + file + ": " + errorText(werr));

  std::string mapNew;
  // mapNew stays empty for a numbered disc, and placeMap reads that as "no map wanted". The map is
  // written before the swap so that a failed write can still abandon the build.
  if (!plan.numbered && (mapNew = writeMapBeside(s, plan, error)).empty()) return abandon(*error);
  if (int serr = swapIntoPlace(s, newDir, exists, summary); serr != 0) {
    // abandon removes only the scratch directory, and the draft map lies outside it.
    if (!mapNew.empty()) removeFileQuietly(mapNew);
    return abandon("cannot put the new catalogue in place: " + errorText(serr));
  }
  syncDirectory(parent);
  return placeMap(s, mapNew, summary, error);
}

}  // namespace kestamor
