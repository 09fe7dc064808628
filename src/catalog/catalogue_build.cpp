#include "catalog/catalogue_build.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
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
#include "platform/fs/scratch_dir.h"

namespace kestamor {
namespace {

// A description file larger than this is no list a board wrote.
constexpr std::size_t kMostDescriptionBytes = 8 * 1024 * 1024;

std::string errorText(int err) { return std::strerror(err); }

std::string parentOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool pathExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

mode_t currentUmask() {
  mode_t m = ::umask(0);
  ::umask(m);
  return m;
}

// A file of the new catalogue, written whole and flushed to the disk.
class CatalogueFile {
 public:
  explicit CatalogueFile(const std::string& path) : path_(path) {
    file_ = std::fopen(path.c_str(), "wbx");
    if (file_ == nullptr) err_ = errno;
  }
  ~CatalogueFile() {
    if (file_ != nullptr) std::fclose(file_);
  }
  CatalogueFile(const CatalogueFile&) = delete;
  CatalogueFile& operator=(const CatalogueFile&) = delete;

  void line(std::string_view text) {
    put(text);
    put("\r\n");
  }
  void put(std::string_view bytes) {
    if (file_ == nullptr || err_ != 0) return;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) err_ = errno ? errno : EIO;
  }
  // 0, or the errno of the first failure.
  int finish() {
    if (file_ == nullptr) return err_;
    if (err_ == 0 && std::fflush(file_) != 0) err_ = errno;
    if (err_ == 0 && ::fsync(::fileno(file_)) != 0) err_ = errno;
    if (std::fclose(file_) != 0 && err_ == 0) err_ = errno;
    file_ = nullptr;
    return err_;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::FILE* file_ = nullptr;
  int err_ = 0;
};

int syncDirectory(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int rc = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return rc;
}

// Titles the disc gives its directories in an index file at its root:
// lines "key title", the key a directory's path from the root
// ("GAMES\ARCADE"), its name or its number. Lines naming no directory are skipped,
// so an index of something else changes nothing.
std::map<int, std::string> indexTitles(DiscReader& disc, const std::vector<DiscEntry>& rootEntries,
                                       const std::vector<PlannedDirectory>& dirs) {
  std::map<int, std::string> titles;
  for (const char* indexName : {"DIRS.TXT", "INDEX.TXT"}) {
    for (const DiscEntry& e : rootEntries) {
      if (!e.regularFile || !equalsIgnoringCase(stripVersion(e.name), indexName)) continue;
      std::string text = disc.read({}, e.name, kMostDescriptionBytes);
      LineSplitter next(text);
      std::string line;
      while (next(line)) {
        std::string_view rest = line;
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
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
          bool named = equalsIgnoringCase(key, joined) ||
                       (!d.path.empty() && equalsIgnoringCase(key, d.path.back())) || key == std::to_string(d.number);
          if (named && !titles.count(d.number)) titles[d.number] = title;
        }
      }
    }
  }
  return titles;
}

struct Builder {
  const BuildSettings& s;
  DiscReader& disc;
  BuildListener& listener;
  BuildSummary& summary;
  std::string newDir;

  void leaveOut(const std::string& line) {
    ++summary.leftOut;
    listener.report("left out: " + line);
  }

  // Writes DIR<number> for one directory; false with *error on a write failure.
  bool writeDirectory(const PlannedDirectory& d, std::string& heading, std::string* error) {
    const std::string shown = discPathText(s.discName, d.path);
    std::vector<DiscEntry> entries;
    int err = disc.list(d.path, entries);
    if (err != 0) listener.report(shown + ": cannot be read (" + errorText(err) + "): its list is empty");
    // In the order of the names the list shows.
    std::stable_sort(entries.begin(), entries.end(), [](const DiscEntry& a, const DiscEntry& b) {
      return upperCase(a.name) < upperCase(b.name);
    });

    // FILES.BBS comes before DESCRIPT.ION.
    std::set<std::string> onDisc;
    for (const DiscEntry& e : entries) onDisc.insert(upperCase(stripVersion(e.name)));
    auto known = [&](std::string_view name) { return onDisc.count(upperCase(name)) != 0; };
    DirectoryDescriptions bbs, ion;
    for (const DiscEntry& e : entries) {
      if (!e.regularFile || !isDescriptionFile(e.name)) continue;
      std::string text = disc.read(d.path, e.name, kMostDescriptionBytes);
      LineSplitter next(text);
      if (equalsIgnoringCase(stripVersion(e.name), "FILES.BBS"))
        readFilesBbs(next, bbs, known);
      else
        readDescriptIon(next, ion);
    }
    heading = bbs.heading;

    CatalogueFile out(newDir + "/DIR" + std::to_string(d.number));
    std::set<std::string> listedNames;
    for (const DiscEntry& e : entries) {
      if (!e.badName.empty()) {
        // The plan's walk told those of the directories it walked.
        if (summary.numberedLayout) leaveOut(shown + "\\" + e.name + ": " + e.badName);
        continue;
      }
      if (!e.regularFile) {
        if (e.directory && summary.numberedLayout)
          leaveOut(shown + "\\" + e.name + "\\: a directory inside a numbered directory");
        continue;
      }
      if (isDescriptionFile(e.name)) continue;
      std::vector<std::string> filePath = d.path;
      filePath.push_back(e.name);
      const std::string where = discPathText(s.discName, filePath);
      NameProblem why = NameProblem::none;
      std::string name = dosListName(e.name, &why);
      summary.counts.filesDone++;
      summary.counts.bytesDone += e.size;
      if (name.empty()) {
        leaveOut(where + ": " + std::string(nameProblemText(why)));
      } else if (!listedNames.insert(name).second) {
        leaveOut(where + ": another file here is listed as " + name);
      } else if (e.size > kLargestListedSize) {
        leaveOut(where + ": too large for the size column");
      } else if (std::string unread = disc.unreadable(d.path, e.name); !unread.empty()) {
        // Listed, it would be found by a caller as a failed download.
        leaveOut(where + ": " + unread);
      } else {
        FileListEntry entry;
        entry.name = name;
        entry.size = e.size;
        entry.date = listDate(e.modified);
        std::string source = "no description";
        std::optional<std::string> raw;
        raw = disc.archiveDescription(d.path, e.name);
        if (raw && cleanDescription(*raw).empty()) raw.reset();
        if (raw) {
          source = "archive";
          ++summary.fromArchive;
        }
        if (!raw) {
          if (const std::string* text = bbs.find(e.name)) {
            raw = *text;
            source = "FILES.BBS";
            ++summary.fromFilesBbs;
          } else if (const std::string* line = ion.find(e.name)) {
            raw = *line;
            source = "DESCRIPT.ION";
            ++summary.fromDescriptIon;
          } else {
            ++summary.withoutDescription;
          }
        }
        int pipes = 0;
        if (raw) entry.description = cleanDescription(*raw, &pipes);
        if (pipes > 0) {
          ++summary.pipesReplaced;
          listener.report(where + ": \"|\" in its description written as \"!\"");
        }
        bool cut = false;
        for (const std::string& l : fileListLines(entry, s.maxDescriptionLines, &cut)) out.line(l);
        if (cut) ++summary.descriptionsCut;
        ++summary.listed;
        listener.listed(where + " -> " + name + " (" + source + ")");
      }
      listener.progress(summary.counts);
      if (s.stopRequested && s.stopRequested()) {
        summary.stopped = true;
        *error = "stopped by a signal: nothing was changed";
        return false;
      }
    }
    if (int werr = out.finish(); werr != 0) {
      *error = "cannot write " + out.path() + ": " + errorText(werr);
      return false;
    }
    return true;
  }
};

}  // namespace

std::map<int, std::string> parseTitles(std::string_view text) {
  std::map<int, std::string> titles;
  LineSplitter next(text);
  std::string line;
  while (next(line)) {
    std::string_view rest = line;
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    std::size_t digits = 0;
    while (digits < rest.size() && digits < 3 && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    if (digits == 0 || (digits < rest.size() && rest[digits] != ' ' && rest[digits] != '\t')) continue;
    int number = std::atoi(std::string(rest.substr(0, digits)).c_str());
    std::string title = cleanDescription(rest.substr(digits));
    if (!title.empty() && !titles.count(number)) titles[number] = title;
  }
  return titles;
}

bool buildCatalogue(const BuildSettings& s, BuildListener& listener, BuildSummary& summary, std::string* error) {
  std::string scratch;
  if (error == nullptr) error = &scratch;
  summary = BuildSummary{};
  std::optional<DirectoryDisc> directoryDisc;
  if (s.disc == nullptr) {
    if (!isDirectory(s.discRoot)) {
      *error = "the disc " + s.discRoot + " is not a readable directory";
      return false;
    }
    directoryDisc.emplace(s.discRoot);
  }
  DiscReader& disc = s.disc != nullptr ? *s.disc : *directoryDisc;
  const bool exists = pathExists(s.descDir);
  if (exists && !s.force) {
    *error = s.descDir + " already holds a catalogue: --force replaces it";
    return false;
  }
  if (exists && !isDirectory(s.descDir)) {
    *error = s.descDir + " is not a directory";
    return false;
  }
  const std::string parent = parentOf(s.descDir);
  if (!isDirectory(parent)) {
    *error = "the home directory " + parent + " is missing";
    return false;
  }

  // What an interrupted build left beside the catalogue goes first.
  const std::string prefix = "." + baseOf(s.descDir) + ".new-";
  removeEntriesStartingWith(parent, prefix);

  DiscPlan plan = planDisc(disc, s.discName);
  if (plan.error != 0) {
    *error = "cannot read the disc " + s.discName + ": " + errorText(plan.error);
    return false;
  }
  summary.numberedLayout = plan.numbered;
  if (!plan.numbered && s.mapFile.empty()) {
    *error = "the disc is not in the numbered layout (001A, 002A, ...) and the CD's path names no drive "
             "to keep a directory map for";
    return false;
  }

  // Totals for the progress bar: one pass over the names alone.
  summary.counts.directories = static_cast<int>(plan.dirs.size());
  for (const PlannedDirectory& d : plan.dirs) {
    std::vector<DiscEntry> entries;
    disc.list(d.path, entries);
    for (const DiscEntry& e : entries) {
      if (!e.regularFile || isDescriptionFile(e.name)) continue;
      summary.counts.files++;
      summary.counts.bytes += e.size;
    }
  }
  listener.progress(summary.counts);

  std::string tmpl = parent + "/" + prefix + "XXXXXX";
  if (::mkdtemp(tmpl.data()) == nullptr) {
    *error = "cannot create a directory in " + parent + ": " + errorText(errno);
    return false;
  }
  Builder b{s, disc, listener, summary, tmpl};
  for (const std::string& line : plan.leftOut) b.leaveOut(line);
  auto abandon = [&](const std::string& why) {
    std::error_code ec;
    std::filesystem::remove_all(b.newDir, ec);
    *error = why;
    return false;
  };
  ::chmod(b.newDir.c_str(), 0777 & ~currentUmask());

  std::vector<DiscEntry> rootEntries;
  disc.list({}, rootEntries);
  std::map<int, std::string> fromIndex = indexTitles(disc, rootEntries, plan.dirs);

  std::vector<DirectoryTitle> titles;
  for (const PlannedDirectory& d : plan.dirs) {
    std::string heading;
    std::string why;
    if (!b.writeDirectory(d, heading, &why)) return abandon(why);
    if (s.stopRequested && s.stopRequested()) {
      summary.stopped = true;
      return abandon("stopped by a signal: nothing was changed");
    }
    summary.counts.directoriesDone++;
    listener.progress(summary.counts);
    // The disc's own names first, then the sysop's, then the directory's.
    std::string title = heading;
    if (title.empty() && fromIndex.count(d.number)) title = fromIndex[d.number];
    if (title.empty() && s.titles.count(d.number)) title = s.titles.at(d.number);
    if (title.empty()) {
      std::string joined;
      for (const std::string& c : d.path) joined += (joined.empty() ? "" : "\\") + c;
      title = joined.empty() ? "Root directory" : cleanDescription(joined);
    }
    titles.push_back({d.number, title});
  }

  {
    CatalogueFile dir(b.newDir + "/DIR");
    for (const std::string& line : directoryListLines(titles)) dir.line(line);
    if (int err = dir.finish(); err != 0) return abandon("cannot write " + dir.path() + ": " + errorText(err));
  }
  if (s.colour) {
    CatalogueFile clr(b.newDir + "/DISK.CLR");
    clr.put(colourListRecords(titles));
    if (int err = clr.finish(); err != 0) return abandon("cannot write " + clr.path() + ": " + errorText(err));
  }
  if (int err = syncDirectory(b.newDir); err != 0) return abandon("cannot write " + b.newDir + ": " + errorText(err));

  // The map is written beside the drive link before the swap, under a name
  // of its own, so that the swap and the map's rename follow each other.
  std::string mapNew;
  if (!plan.numbered) {
    std::vector<DriveMapEntry> entries;
    for (const PlannedDirectory& d : plan.dirs) entries.push_back({numberedName(d.number), d.path});
    mapNew = s.mapFile + ".new";
    std::ofstream map(mapNew, std::ios::binary | std::ios::trunc);
    map << formatDriveMap(entries, "directories of CD " + std::to_string(s.cdNumber) +
                                       " under numbered names, written by kestamor-catalog build");
    map.close();
    if (!map) {
      std::remove(mapNew.c_str());
      return abandon("cannot write " + mapNew);
    }
  }

  if (exists) {
    if (::renameat2(AT_FDCWD, b.newDir.c_str(), AT_FDCWD, s.descDir.c_str(), RENAME_EXCHANGE) != 0) {
      // A file system without the exchange: the old catalogue steps aside
      // first, for as short a time as two renames take.
      const std::string aside = b.newDir + ".old";
      if (::rename(s.descDir.c_str(), aside.c_str()) != 0 || ::rename(b.newDir.c_str(), s.descDir.c_str()) != 0) {
        int err = errno;
        ::rename(aside.c_str(), s.descDir.c_str());
        if (!mapNew.empty()) std::remove(mapNew.c_str());
        return abandon("cannot put the new catalogue in place: " + errorText(err));
      }
      ::rename(aside.c_str(), b.newDir.c_str());
    }
    // b.newDir now holds the old catalogue: it is kept as DESC<n>.OLD.
    const std::string kept = s.descDir + ".OLD";
    std::error_code ec;
    std::filesystem::remove_all(kept, ec);
    if (::rename(b.newDir.c_str(), kept.c_str()) != 0) std::filesystem::remove_all(b.newDir, ec);
    summary.replaced = true;
  } else if (::rename(b.newDir.c_str(), s.descDir.c_str()) != 0) {
    int err = errno;
    if (!mapNew.empty()) std::remove(mapNew.c_str());
    return abandon("cannot put the new catalogue in place: " + errorText(err));
  }
  syncDirectory(parent);

  if (!mapNew.empty()) {
    if (::rename(mapNew.c_str(), s.mapFile.c_str()) != 0) {
      *error = "the catalogue is in place but the directory map " + s.mapFile + " could not be written: " +
               errorText(errno);
      return false;
    }
    summary.mapWritten = true;
  } else if (!s.mapFile.empty() && pathExists(s.mapFile)) {
    // A map left from another disc would send the door to the wrong places.
    std::remove(s.mapFile.c_str());
  }
  return true;
}

}  // namespace kestamor
