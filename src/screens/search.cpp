#include "screens/search.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "actions/action_support.h"
#include "actions/folded_finder.h"
#include "actions/prompt_input.h"
#include "actions/requests.h"
#include "actions/tagging.h"
#include "catalog/catalogue.h"
#include "core/config_files.h"
#include "core/door.h"
#include "core/error_log.h"
#include "download/download_window.h"
#include "platform/fs/text_file.h"
#include "screens/viewer.h"

namespace kestamor {
namespace {

using actions::trimRight;

constexpr std::string_view kOnLineActions = "[T]ag File   [V]iew File   [M]enu   [D]ownload   [Enter=Continue]";
constexpr std::string_view kOffLineActions = "[R]equest File    [C]ontinue Search";

// The search's rows go to the line in one send each: the row's blanks and
// the text, at remoteCol (which may differ from the local column), then
// whatever `after` adds.
void searchRow(Door& door, int row, int col, int remoteCol, std::string_view text, std::string_view after = {}) {
  Terminal& t = door.term;
  t.localRow({.row = row, .clear = 78, .col = col, .colour = 15, .text = text});
  t.send(ansiClearRow(row, 78) + ansiText(row, remoteCol, 15, text) + std::string(after));
}

void drawActionLine(Door& door) {
  searchRow(door, 23, 1, 8, door.browse.offLine ? kOffLineActions : kOnLineActions);
}

void showProgress(Door& door, int n) {
  door.call.idleMinutes = 0;
  searchRow(door, 22, 20, 10, "Searching Dir #" + numberForm(n));
}

void showHit(Door& door, std::string_view text) { searchRow(door, 22, 12, 12, text, ansiClearRow(23, 78)); }

// The file line that continuation lines belong to, as read.
struct CurrentFile {
  bool present = false;
  int index = 0;      // which file line of the directory
  std::string line;   // the stripped file line
};

enum class AfterHit { nextLine, endSearch };

// The actions on one hit, until the caller goes on or ends the search.
AfterHit actOnHit(Door& door, int n, std::string_view tagSize) {
  const std::string dirText = std::to_string(n);
  auto fullPath = [&] {
    return actions::discDirectory(door, dirText) + "\\" + door.currentFileName;
  };
  for (;;) {
    drawActionLine(door);
    door.call.actionResult = ActionResult::none;
    std::string key = promptInput(door, "@", 1);
    if (key == "\x1b" || key == "Q" || key == "M") return AfterHit::endSearch;
    if (key == "C" || key == "\r") return AfterHit::nextLine;
    if (door.browse.offLine) {
      if (key != "R") return AfterHit::nextLine;
      checkRequested(door);
      if (door.call.actionResult == ActionResult::refused) continue;
      addRequest(door);
      logRequested(door, fullPath());
      continue;
    }
    if (key == "T") {
      door.browse.dirNumber = dirText;
      checkAndCountTag(door, tagSize);
      if (door.call.actionResult == ActionResult::refused) continue;
      addTag(door);
      continue;
    }
    if (key == "V") {
      viewArchive(door, fullPath());
      // A download from the viewer may have asked for the log-off: the
      // search ends as after its own download.
      if (door.call.autoLogoff != 0) {
        door.call.actionResult = ActionResult::downloaded;
        return AfterHit::endSearch;
      }
      drawActionLine(door);
      return AfterHit::nextLine;
    }
    if (key == "D") {
      runDownload(door);
      door.call.actionResult = ActionResult::downloaded;
      return AfterHit::endSearch;
    }
    return AfterHit::nextLine;
  }
}

// Skips the leading and trailing blanks of a line. Continuation lines start
// with some 30 blanks, so they are passed over eight at a time.
std::string_view stripped(std::string_view line) {
  static constexpr char kEight[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  std::size_t first = 0;
  while (first + 8 <= line.size() && std::memcmp(line.data() + first, kEight, 8) == 0) first += 8;
  while (first < line.size() && line[first] == ' ') ++first;
  if (first == line.size()) return {};
  return line.substr(first, line.find_last_not_of(' ') - first + 1);
}

// A run-time failure while a DIR file is read: logged as a missing DIR file
// by the trap (call.searching is 1); the search goes on with the next one.
void dirFileFailed(Door& door, const std::string& path, int err) {
  door.trap(runTimeErrorFor(err), {}, fileCause(path, err));
}

// Whether the word can be in the file at all: its bytes looked through as
// they come, a buffer at a time, and where two buffers meet. Any line that
// holds the word holds it in these bytes, so a file without it has no hit
// and is passed over without being cut into lines (most files of a search).
// True on a read error too, so that the pass over the lines reports it.
bool mayHold(TextReader& reader, const actions::FoldedFinder& finder, std::size_t wordSize) {
  const std::size_t keep = wordSize > 0 ? wordSize - 1 : 0;
  std::string seam;  // the last bytes before this buffer
  for (std::string_view block = reader.readBlock(); !block.empty(); block = reader.readBlock()) {
    if (finder.foundIn(block)) return true;
    if (keep == 0) continue;
    seam.append(block.substr(0, std::min(block.size(), keep)));
    if (finder.foundIn(seam)) return true;
    if (block.size() >= keep) {
      seam.assign(block.substr(block.size() - keep));
    } else if (seam.size() > keep) {
      seam.erase(0, seam.size() - keep);
    }
  }
  return reader.error() != 0;
}

}  // namespace

bool scanDirectories(Door& door, std::string_view word, SearchKind kind) {
  actions::FoldedFinder finder(word);
  // The file of the last description hit, so a file with several matching
  // lines is reported once. Held by place, not by name: GAME.ZIP of the
  // next directory is another file.
  int reportedDir = 0, reportedIndex = 0;
  std::string line;
  CurrentFile file;
  TextReader reader;
  for (int n = 1; n <= kSearchDirectories; ++n) {
    showProgress(door, n);
    std::string path = door.browse.descDir + "\\DIR" + std::to_string(n);
    int err = 0;
    if (reader.open(door.fs, path, door.config.shareMode, &err) != 0) {
      // A CD has as many DIR files as directories: a missing one is no
      // failure, or a CD of five directories would end the call after
      // fifteen of them. One that is there and cannot be opened is.
      if (err != ENOENT && err != ENOTDIR) dirFileFailed(door, path, err);
      continue;
    }
    if (!mayHold(reader, finder, word.size())) {
      reader.close();
      continue;
    }
    reader.rewind();
    file.present = false;
    file.index = 0;
    while (reader.readLine(line)) {
      // Lines are taken as the file pages take them: blank ones skipped, a
      // line with "|" the next line of the description above it, any other
      // a file line. Nothing is copied here but a file line itself.
      std::string_view s = stripped(line);
      FileLineKind lineKind = classifyFileLine(s);
      if (lineKind == FileLineKind::empty) continue;
      if (lineKind == FileLineKind::file) {
        file.present = true;
        ++file.index;
        file.line.assign(s);
      }
      if (kind == SearchKind::name) {
        if (lineKind != FileLineKind::file || !finder.foundIn(s.substr(0, 12))) continue;
      } else {
        if (!file.present || !finder.foundIn(s)) continue;
        if (reportedDir == n && reportedIndex == file.index) continue;
        reportedDir = n;
        reportedIndex = file.index;
      }
      FileLineFields fields = splitDisplayLine(fileDisplayLine(file.line));
      std::string name(trimRight(fields.name));
      std::string hit;
      if (kind == SearchKind::name) {
        hit = "Found " + std::string(trimRight(file.line.substr(0, 32))) + " in Directory #" + numberForm(n);
        door.currentFileName = name;
      } else {
        hit = "Found " + std::string(word) + " in " + name + " in Directory #" + numberForm(n);
        door.currentFileName = fields.name;
      }
      showHit(door, hit);
      if (actOnHit(door, n, fields.tagSize) == AfterHit::endSearch) return false;
    }
    if (reader.error() != 0) dirFileFailed(door, path, reader.error());
    reader.close();
  }
  return true;
}

void searchFiles(Door& door) {
  Terminal& t = door.term;
  searchRow(door, 23, 12, 12, "Enter Search Word: ");
  door.call.idleMinutes = 0;
  // No way out here: ESC gives a word of the escape character alone.
  std::string word = promptInput(door, "Enter Search Word: ", 12);

  searchRow(door, 23, 2, 2, "Search on [N]ame, or [D]escription & Name");
  door.call.idleMinutes = 0;
  std::string kind;
  do kind = promptInput(door, "@", 1);
  while (kind != "N" && kind != "D");

  struct Searching {
    Door& door;
    ~Searching() { door.call.searching = 0; }
  } searching{door};
  door.call.searching = 1;
  t.send(ansiClearRow(22, 78) + ansiClearRow(23, 78) + ansiText(22, 10, 15, "Searching..."));

  if (!scanDirectories(door, word, kind == "N" ? SearchKind::name : SearchKind::description)) return;

  std::string notice = "Could not find " + word;
  t.localRow({.row = 23, .clear = 78, .col = 1, .colour = 15, .text = notice});
  t.send(ansiClearRow(22, 78) + ansiClearRow(23, 78) + ansiText(23, 1, 15, notice));
  door.pause(3000);
  door.call.actionResult = ActionResult::none;
}

}  // namespace kestamor
