/*
 * Checks one CD's catalogue against its own format and against the disc, and reports every finding
 * through the listener. checkCatalogue runs a Checker, whose run() finds the file lists, checks
 * the directory list against them, looks for disc directories without a list, and then goes
 * through each list line by line. When the disc is off line or absent, a flag turns off the
 * comparisons with it while the text checks go on. The summary is only added to, so one summary
 * can serve several CDs.
 */
#include "catalog/catalogue_check.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "catalog/catalogue.h"
#include "catalog/description_files.h"
#include "catalog/disc_layout.h"
#include "catalog/disc_reader.h"
#include "catalog/file_list_write.h"
#include "core/config_files.h"
#include "core/door_config.h"
#include "platform/fs/dos_fs.h"
#include "platform/fs/dos_match.h"
#include "platform/fs/drive_map.h"
#include "platform/fs/text_file.h"

namespace kestamor {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string trimmedText(std::string_view s) { return trimBlanks(s); }

// The typed number of a file list's name: "5" for DIR5, "05" for DIR05.
std::string listNumber(std::string_view name) {
  // One or two digits may follow "DIR", so "DIR" and "DIR123" give an empty result. The digits
  // stay as typed because checkFileList needs "05" to open DIR05.
  if (name.size() < 4 || name.size() > 5 || !equalsIgnoringCase(name.substr(0, 3), "DIR")) return {};
  std::string_view digits = name.substr(3);
  for (char c : digits)
    if (!isDigit(c)) return {};
  return std::string(digits);
}

// A file of a description directory: the directory list (DIR, DISK.BBS,
// DISK.CLR) or a file list.
bool isCatalogueFile(std::string_view name) {
  return equalsIgnoringCase(name, "DIR") || equalsIgnoringCase(name, "DISK.BBS") ||
         equalsIgnoringCase(name, "DISK.CLR") || !listNumber(name).empty();
}

// How wide a line of a file list is on the caller's screen.
std::size_t shownWidth(std::string_view stripped, FileLineKind kind) {
  // The size includes the "|", so a line of 48 characters ends in column 79 and one of 49 is too
  // wide. A file line shorter than 34 characters counts as 33.
  if (kind == FileLineKind::continuation) return 31 + stripped.size();
  return stripped.size() < 34 ? 33 : stripped.size();
}

bool hasControl(std::string_view s) {
  // The bytes are taken as unsigned, or characters above 127 could be negative and pass for
  // control characters. A tab counts as one.
  for (unsigned char c : s)
    if (c < 32 || c == 127) return true;
  return false;
}

// The state of one check of one CD. It holds references to the caller's objects and lives only for
// the call in checkCatalogue.
struct Checker {
  const DosFs& fs;
  const DoorConfig& config;
  int cd;
  CheckListener& listener;
  CheckSummary& summary;
  bool strict;

  void problem(const std::string& line) {
    ++summary.problems;
    listener.problem("CD " + std::to_string(cd) + ": " + line);
  }
  // What a build leaves out by the catalogue's own rules.
  void leftOutByRule(const std::string& line) {
    // The strict setting turns these omissions into problems. Otherwise they become notes and are
    // counted in leftOut, not in problems.
    if (strict) return problem(line);
    ++summary.leftOut;
    listener.note("CD " + std::to_string(cd) + ": " + line);
  }

  // The directory list: there, and naming only lists that are there.
  void checkDirectoryList(const std::string& descDir, const std::set<int>& listNumbers) {
    std::string listFile = descDir + "\\DIR";
    // DISK.BBS is looked at only when there is no DIR; with both present, DIR alone is checked.
    if (!fs.fileExists(listFile)) listFile = descDir + "\\DISK.BBS";
    if (!fs.fileExists(listFile)) {
      problem("no directory list (" + descDir + "\\DIR or DISK.BBS)");
      return;
    }
    TextReader reader;
    if (reader.open(fs, listFile, false) != 0) {
      problem(listFile + " cannot be read");
      return;
    }
    std::string line;
    int row = 0;
    while (reader.readLine(line)) {
      ++row;
      // Rows 22 to 26 are still tested for text, width and control characters, but numbers are
      // looked up only in rows 1 to 21.
      if (row > 26) break;  // the door reads no further
      std::string here = listFile + " line " + std::to_string(row);
      if (row > 21 && !trimmedText(line).empty()) problem(here + ": below row 21, where the prompt is");
      if (line.size() > 79) problem(here + ": longer than 79 columns");
      if (hasControl(line)) problem(here + ": holds control characters");
      if (row > 21) continue;
      // The comparison is between integers, so a DIR05 file satisfies a line that names directory
      // 5.
      for (int n : numbersNamedBy(line))
        if (!listNumbers.count(n)) problem(here + ": names directory " + std::to_string(n) + ", but DIR" +
                                           std::to_string(n) + " is missing");
    }
    if (reader.error() != 0) problem(listFile + " cannot be read to its end");
  }

  // A continuation line: a "|" first, below a file line.
  void checkContinuation(const std::string& here, const std::string& stripped, bool fileAbove) {
    // The first character can be read because checkFileList skips empty lines before it comes
    // here.
    if (stripped[0] != '|') {
      std::string first = trimBlanks(stripped.substr(0, std::min<std::size_t>(12, stripped.size())));
      // Tells a file line spoilt by a "|" from stray text. It needs a usable name in the first 12
      // characters and a digit at index 13 to 20, where the size stands. With no digit the search
      // gives npos, which is not below 21.
      if (!dosListName(first).empty() && stripped.size() > 21 && stripped.find_first_of("0123456789", 13) < 21)
        problem(here + ": a \"|\" in the description of " + first + " makes it a continuation line");
      else
        problem(here + ": text before the \"|\" of a continuation line");
    } else if (!fileAbove) {
      problem(here + ": a continuation line with no file line above it");
    }
  }

  // A listed file on the disc: opened as the door opens it to send it, the
  // path exactly as the door builds it (the 12-character name field).
  void checkOnDisc(const std::string& here, const std::string& discDir, const FileLineFields& fields,
                   const std::string& name, const std::string& sizeText, bool sizeIsNumber) {
    std::unique_ptr<ReadFile> file;
    int why = 0;
    // The name field is used as it was cut, blanks included, while the trimmed name serves for the
    // messages.
    int rc = fs.openRead(discDir + "\\" + fields.name, &file, &why);
    const std::string onDisc = discDir + "\\" + name;
    // A directory with the listed name fails with EISDIR and counts as a missing file. The special
    // codes are tested before the general failure, so the last branch is reached only with an open
    // file.
    if (rc == dos::kFileNotFound || rc == dos::kPathNotFound || why == EISDIR) {
      problem(here + ": " + onDisc + " is missing on the disc");
    } else if (rc == dos::kSectorNotFound) {
      problem(here + ": " + onDisc + " lies past the end of its disc image");
    } else if (rc != dos::kOk) {
      problem(here + ": " + onDisc + " cannot be read from the disc (" +
              (why != 0 ? std::string(std::strerror(why)) : "code " + std::to_string(rc)) + ")");
    } else if (sizeIsNumber && sizeText != std::to_string(file->size())) {
      problem(here + ": " + name + " is listed with " + sizeText + " bytes, the disc has " +
              std::to_string(file->size()));
    }
  }

  // A file line: its columns, its name, its size, and the file on the disc.
  void checkFileLine(const std::string& here, const std::string& stripped, const std::string& discDir, bool disc,
                     std::set<std::string>& listed) {
    ++summary.files;
    FileLineFields fields = splitDisplayLine(fileDisplayLine(stripped));
    std::string name = trimBlanks(fields.name);
    if (stripped.size() > 12 && stripped[12] != ' ') problem(here + ": the name runs into column 13");
    // Columns count from 1, hence the index col - 1. A line that ends before a column passes that
    // test.
    for (std::size_t col : {22u, 23u, 32u, 33u})
      if (stripped.size() >= col && stripped[col - 1] != ' ')
        problem(here + ": column " + std::to_string(col) + " is not blank, the door does not show it");
    if (dosListName(name).empty()) problem(here + ": " + name + " is not a name the door can serve");
    // The set holds upper-case names, so "Game.zip" and "GAME.ZIP" are one file. checkUnlisted
    // later looks the disc's files up in this same set.
    if (!listed.insert(upperCase(name)).second) problem(here + ": " + name + " is listed twice");
    std::string sizeText = trimBlanks(fields.tagSize);
    // Only digits make a number. A bad size is reported once, as the flag keeps checkOnDisc from
    // comparing it with the real one, while the file itself is still looked for.
    bool sizeIsNumber = !sizeText.empty() && sizeText.find_first_not_of("0123456789") == std::string::npos;
    if (!sizeIsNumber) problem(here + ": the size column of " + name + " holds no number");
    if (disc) checkOnDisc(here, discDir, fields, name, sizeText, sizeIsNumber);
  }

  // Every file of the directory in the list. With the description
  // directories on the discs, the catalogue may share its directory with
  // files it lists: its own files are no files of the CD.
  void checkUnlisted(const std::string& descDir, const std::string& discDir, const std::set<std::string>& listed) {
    // When both paths are the same, the catalogue's DIR and DISK files lie among the listed files
    // and must not be reported as missing from a list.
    const bool catalogueHere = equalsIgnoringCase(descDir, discDir);
    std::vector<DosFs::DirEntry> entries;
    std::vector<DosFs::BadEntry> bad;
    fs.listDirectory(discDir, &entries, &bad);
    for (const DosFs::BadEntry& b : bad) leftOutByRule(discDir + "\\" + b.name + " is in no list: " + b.why);
    for (const DosFs::DirEntry& e : entries) {
      if (e.directory || isDescriptionFile(e.name)) continue;
      if (catalogueHere && isCatalogueFile(e.name)) continue;
      NameProblem why = NameProblem::none;
      // The disc's name is turned into its list name by the same function the build uses, so both
      // agree on which files can be listed.
      std::string name = dosListName(e.name, &why);
      if (name.empty()) {
        leftOutByRule(discDir + "\\" + e.name + " is in no list: " + std::string(nameProblemText(why)));
      } else if (!listed.count(name)) {
        if (static_cast<std::uint64_t>(e.size) > kLargestListedSize)
          leftOutByRule(discDir + "\\" + name + " is in no list: too large for the size column");
        else
          problem(discDir + "\\" + name + " is in no list");
      }
    }
  }

  // One file list against its directory on the disc.
  void checkFileList(const std::string& descDir, const std::string& typed, const std::string& cdPath, bool disc) {
    const std::string listFile = descDir + "\\DIR" + typed;
    const std::string discDir = cdDirectoryPath(cdPath, typed);
    if (disc && !fs.directoryExists(discDir)) {
      problem("DIR" + typed + ": its directory " + discDir + " is not on the disc");
      // This switches off the disc for this list only, because disc is passed by value. One report
      // then stands for the missing directory instead of one for every line.
      disc = false;
    }
    TextReader reader;
    if (reader.open(fs, listFile, false) != 0) {
      problem(listFile + " cannot be read");
      return;
    }
    ++summary.lists;
    std::set<std::string> listed;
    std::string line;
    int number = 0;
    bool fileAbove = false;
    while (reader.readLine(line)) {
      // Empty lines are counted as well, so the reported number is the line's place in the file.
      ++number;
      std::string stripped = trimBlanks(line);
      FileLineKind kind = classifyFileLine(stripped);
      if (kind == FileLineKind::empty) continue;
      const std::string here = "DIR" + typed + " line " + std::to_string(number);
      if (hasControl(stripped)) problem(here + ": holds control characters");
      if (shownWidth(stripped, kind) > 79) problem(here + ": passes column 79");
      if (kind == FileLineKind::continuation) {
        checkContinuation(here, stripped, fileAbove);
        continue;
      }
      // Once set this stays set, so a continuation line is faulted only when no file line came
      // anywhere before it.
      fileAbove = true;
      checkFileLine(here, stripped, discDir, disc, listed);
    }
    if (reader.error() != 0) problem(listFile + " cannot be read to its end");
    // Must follow the loop: the set is complete only when the last line has been read.
    if (disc) checkUnlisted(descDir, discDir, listed);
  }

  void run() {
    CdEntry entry = cdEntryFor(config, cd);
    if (cd < 1 || cd > config.cdCount) {
      problem("there is no CD " + std::to_string(cd) + " in CDKEST.CFG");
      return;
    }
    const std::string descDir = descDirOfCd(config, cd);
    if (!fs.directoryExists(descDir)) {
      problem("its description directory " + descDir + " is missing");
      return;
    }
    bool disc = !entry.offLine;
    if (entry.offLine) listener.note("CD " + std::to_string(cd) + " is off line: its disc is not checked");

    // The file lists, by their typed numbers.
    std::vector<std::string> lists;
    // The numbers serve the comparisons, while the lists above keep the typed digits for building
    // paths. listNumber gives at most two digits, so stoi cannot overflow.
    std::set<int> listNumbers;
    {
      std::vector<DosFs::DirEntry> entries;
      fs.listDirectory(descDir, &entries);
      for (const DosFs::DirEntry& e : entries) {
        std::string typed = listNumber(e.name);
        if (typed.empty() || e.directory) continue;
        lists.push_back(typed);
        listNumbers.insert(std::stoi(typed));
      }
    }
    checkDirectoryList(descDir, listNumbers);

    if (disc && !fs.directoryExists(entry.cdPath)) {
      problem("its disc " + entry.cdPath + " is not there");
      disc = false;
    }
    if (disc) {
      // The disc's numbered directories: the map's, or those at its root.
      std::set<int> onDisc;
      // "E:\" gives 'E'. A path without a drive letter gives 0, no map is read, and the
      // directories at the root are used.
      char drive = entry.cdPath.size() >= 2 && entry.cdPath[1] == ':' ? entry.cdPath[0] : 0;
      std::vector<DriveMapEntry> map = drive ? readDriveMap(fs.startDir(), drive) : std::vector<DriveMapEntry>{};
      if (!map.empty()) {
        for (const DriveMapEntry& m : map)
          if (int n = numberedDirectoryName(m.name); n >= 0) onDisc.insert(n);
        // The walk a build makes of such a disc: the loops it left out.
        FileLayerDisc walked(fs, drive);
        // The disc is planned again only to find its loops, which are reported by rule and so
        // become problems only when strict.
        for (const std::string& loop : planDisc(walked, entry.cdPath).loops) leftOutByRule("left out: " + loop);
      } else {
        std::vector<DosFs::DirEntry> entries;
        fs.listDirectory(entry.cdPath, &entries);
        // Numbers above 99 are passed over, since listNumber accepts no file list with more than
        // two digits.
        for (const DosFs::DirEntry& e : entries)
          if (int n = numberedDirectoryName(e.name); e.directory && n >= 0 && n <= 99) onDisc.insert(n);
      }
      for (int n : onDisc)
        if (!listNumbers.count(n))
          problem("directory " + cdDirectoryPath(entry.cdPath, std::to_string(n)) + " has no file list (DIR" +
                  std::to_string(n) + ")");
    }
    // Runs even without a disc; each list's text is then checked alone.
    for (const std::string& typed : lists) checkFileList(descDir, typed, entry.cdPath, disc);
  }
};

}  // namespace

std::string descDirOfCd(const DoorConfig& config, int cdNumber) {
  // In this mode the description directory lies on a disc, and the numbers repeat every six CDs:
  // CD 1 gives 1, CD 6 gives 6, CD 7 gives 1 again.
  if (config.descMode == 0) {
    CdEntry entry = cdEntryFor(config, cdNumber);
    return cdDirectoryPath(entry.cdPath, std::to_string((cdNumber - 1) % 6 + 1));
  }
  return descDirFor(config.homeDir, cdNumber);
}

// Finds the directory numbers in a menu line: " 1. Games   12) Music" gives 1 and 12. The 40 of
// "Top 40 hits" is ignored because a single blank before it starts no column.
std::vector<int> numbersNamedBy(std::string_view line) {
  std::vector<int> out;
  std::size_t i = 0;
  while (i < line.size()) {
    // The start of the line or of a column: only blanks before, or two.
    bool columnStart = line.find_first_not_of(' ') == i || (i >= 2 && line[i - 1] == ' ' && line[i - 2] == ' ');
    if (!columnStart || !isDigit(line[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < line.size() && isDigit(line[j])) ++j;
    std::size_t after = j;
    if (after < line.size() && (line[after] == '.' || line[after] == ')')) ++after;
    // A blank must follow the number and its optional "." or ")", with text somewhere after it. So
    // "3.5 inch" names nothing, as a digit follows the point.
    bool followedByText = after + 1 < line.size() && line[after] == ' ' &&
                          line.find_first_not_of(' ', after) != std::string_view::npos;
    // Runs of three or more digits, such as the year in "1995 files", are ignored. The scan then
    // goes on behind the whole run, so its tail is not read as a number.
    if (j - i <= 2 && followedByText) out.push_back(std::stoi(std::string(line.substr(i, j - i))));
    i = j;
  }
  return out;
}

void checkCatalogue(const DosFs& fs, const DoorConfig& config, int cdNumber, CheckListener& listener,
                    CheckSummary& summary, bool strict) {
  Checker{fs, config, cdNumber, listener, summary, strict}.run();
}

}  // namespace kestamor
