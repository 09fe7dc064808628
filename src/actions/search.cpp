#include "actions/search.h"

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
#include "download/download_window.h"
#include "platform/text_file.h"
#include "screens/viewer.h"

namespace kestamor {
namespace {

using actions::blanks;
using actions::trimRight;

constexpr std::string_view kOnLineActions = "[T]ag File   [V]iew File   [M]enu   [D]ownload   [Enter=Continue]";
constexpr std::string_view kOffLineActions = "[R]equest File    [C]ontinue Search";

// Row 23 blanked, then text at (23, col) locally and remotePrefix + text on
// the line.
void row23(Door& door, int col, std::string_view remotePrefix, std::string_view text) {
  Terminal& t = door.term;
  t.localColour(15);
  t.localAt(23, 1);
  t.localWrite(blanks(78));
  t.localAt(23, col);
  t.localWrite(text);
  t.send("\x1b[23;1f" + blanks(78) + std::string(remotePrefix) + std::string(text));
}

void drawActionLine(Door& door) {
  row23(door, 1, "\x1b[23;8f\x1b[1;37m", door.browse.offLine ? kOffLineActions : kOnLineActions);
}

void showProgress(Door& door, int n) {
  Terminal& t = door.term;
  t.localColour(15);
  door.call.idleMinutes = 0;
  std::string text = "Searching Dir #" + numberForm(n);
  t.localAt(22, 1);
  t.localWrite(blanks(78));
  t.localAt(22, 20);
  t.localWrite(text);
  t.send("\x1b[22;1f" + blanks(78) + "\x1b[22;10f\x1b[1;37m" + text);
}

void showHit(Door& door, std::string_view text) {
  Terminal& t = door.term;
  t.localColour(15);
  t.localAt(22, 1);
  t.localWrite(blanks(78));
  t.localAt(22, 12);
  t.localWrite(text);
  t.send("\x1b[22;1f" + blanks(78) + "\x1b[22;12f\x1b[1;37m" + std::string(text) + "\x1b[23;1f" + blanks(78));
}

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
    door.call.actionResult = 0;
    std::string key = promptInput(door, "@", 1);
    if (key == "\x1b" || key == "Q" || key == "M") return AfterHit::endSearch;
    if (key == "C" || key == "\r") return AfterHit::nextLine;
    if (door.browse.offLine) {
      if (key != "R") return AfterHit::nextLine;
      checkRequested(door);
      if (door.call.actionResult == 3) continue;
      addRequest(door);
      logRequested(door, fullPath());
      continue;
    }
    if (key == "T") {
      door.browse.dirNumber = dirText;
      door.call.actionResult = 5;
      checkTag(door, tagSize);
      if (door.call.actionResult == 3) continue;
      door.call.actionResult = 0;
      addTag(door);
      continue;
    }
    if (key == "V") {
      viewArchive(door, fullPath());
      drawActionLine(door);
      return AfterHit::nextLine;
    }
    if (key == "D") {
      runDownload(door);
      door.call.actionResult = 11;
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
void dirFileFailed(Door& door, int err) {
  door.trap(runTimeErrorFor(err));
  door.call.resultCode = 0;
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
      if (err != ENOENT && err != ENOTDIR) dirFileFailed(door, err);
      continue;
    }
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
    if (reader.error() != 0) dirFileFailed(door, reader.error());
    reader.close();
  }
  return true;
}

void searchFiles(Door& door) {
  Terminal& t = door.term;
  t.localColour(15);
  t.localAt(23, 1);
  t.localWrite(blanks(78));
  t.localAt(23, 12);
  t.localWrite("Enter Search Word: ");
  t.send("\x1b[23;1f" + blanks(78) + "\x1b[23;12f\x1b[1;37mEnter Search Word: ");
  door.call.idleMinutes = 0;
  // No way out here: ESC gives a word of the escape character alone.
  std::string word = promptInput(door, "Enter Search Word: ", 12);

  t.localAt(23, 1);
  t.localWrite(blanks(78));
  t.localAt(23, 2);
  t.localWrite("Search on [N]ame, or [D]escription & Name");
  t.send("\x1b[23;1f" + blanks(78) + "\x1b[23;2f\x1b[1;37mSearch on [N]ame, or [D]escription & Name");
  door.call.idleMinutes = 0;
  std::string kind;
  do kind = promptInput(door, "@", 1);
  while (kind != "N" && kind != "D");

  struct Searching {
    Door& door;
    ~Searching() { door.call.searching = 0; }
  } searching{door};
  door.call.searching = 1;
  t.send("\x1b[22;1f" + blanks(78) + "\x1b[23;1f" + blanks(78) + "\x1b[22;10f\x1b[1;37mSearching...");

  if (!scanDirectories(door, word, kind == "N" ? SearchKind::name : SearchKind::description)) return;

  std::string notice = "Could not find " + word;
  t.localColour(15);
  t.localAt(23, 1);
  t.localWrite(blanks(78));
  t.localAt(23, 1);
  t.localWrite(notice);
  t.send("\x1b[22;1f" + blanks(78) + "\x1b[23;1f" + blanks(78) + "\x1b[23;1f\x1b[1;37m" + notice);
  door.pause(3000);
  door.call.actionResult = 0;
}

}  // namespace kestamor
