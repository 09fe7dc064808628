// File-list pages: drawing, paging, the page prompt and the View, Tag and
// Request actions.
#include "screens/file_pages.h"

#include <vector>

#include "actions/requests.h"
#include "actions/tagging.h"
#include "catalog/catalogue.h"
#include "catalog/file_list_stream.h"
#include "screens/screen_text.h"
#include "core/door.h"
#include "core/error_log.h"
#include "download/download_window.h"
#include "screens/viewer.h"

namespace kestamor {
namespace {

const std::string kActionLine = "[T]ag File   [V]iew File   [M]enu   [D]ownload   [Enter=Continue]";
const std::string kRequestLine = "[R]equest File     [M]enu    [Enter]=Continue]";

void clearRemoteScreen(Terminal& t) {
  t.send("\x1bJ\r\n");
  t.send("\x1b" "F\r\n");
  t.send("\x1b[2J\r\n");
  t.send("\x1b[1;1f");
}

void emptyPage(FileListPage& page) { page = FileListPage{}; }

// Pieces of a local row, each in its colour, never past column 80.
class RowWriter {
 public:
  RowWriter(Terminal& t, int row) : t_(t) { t_.localAt(row, 1); }
  void put(int colour, std::string_view text) {
    if (room_ == 0) return;
    std::string_view shown = text.substr(0, room_);
    room_ -= shown.size();
    t_.localColour(colour);
    t_.localWrite(shown);
  }
  void endLine() { t_.localWrite({}, true); }

 private:
  Terminal& t_;
  std::size_t room_ = 80;
};

void drawFileLine(Door& door, int row, char letter, const std::string& display) {
  Terminal& t = door.term;
  FileLineFields f = splitDisplayLine(display);
  RowWriter w(t, row);
  w.put(15, std::string(1, letter) + " ");
  w.put(14, f.name + " ");
  w.put(t.palette[6], f.size + " ");
  w.put(t.palette[3], f.date + " ");
  w.put(t.palette[10], f.description);
  w.endLine();
  t.send(remoteFileLine(row, letter, display));
}

void drawContinuationLine(Door& door, int row, const std::string& display) {
  Terminal& t = door.term;
  RowWriter w(t, row);
  w.put(t.palette[2], display);
  w.endLine();
  t.send(remoteContinuationLine(row, display));
}

// Fills the page from its stripped lines and draws it.
void showPage(Door& door, std::vector<std::string>& lines) {
  FileListPage& page = door.page;
  page.fileCount = 0;
  int row = 0;
  for (std::string& stripped : lines) {
    ++row;
    if (classifyFileLine(stripped) == FileLineKind::continuation) {
      drawContinuationLine(door, row, continuationDisplayLine(stripped));
    } else {
      const std::string display = fileDisplayLine(stripped);
      const int k = ++page.fileCount;
      FileLineFields f = splitDisplayLine(display);
      page.fileNames[static_cast<std::size_t>(k)] = f.name;
      page.fileSizes[static_cast<std::size_t>(k)] = f.tagSize;
      drawFileLine(door, row, static_cast<char>(64 + k), display);
    }
  }
  door.term.send("\x1b[23;2f");
}

// The path of letter k of the page on the current CD's disc.
std::string discPathOf(Door& door, int k) {
  const CdEntry cd = cdEntryFor(door.config, door.browse.cdNumber);
  return cdDirectoryPath(cd, door.browse.dirNumber) + "\\" + door.page.fileNames[static_cast<std::size_t>(k)];
}

void viewAction(Door& door) {
  Terminal& t = door.term;
  const int k = fileLetterPrompt(door);
  if (k == 0) {
    showActionLine(door);
    return;
  }
  t.saveScreen();
  // The name field keeps its trailing blanks here, as the sysop's list has
  // them; the path resolver drops them when it finds the file.
  viewArchive(door, discPathOf(door, k));
  if (door.call.autoLogoff != 0) return;
  t.restoreScreen();
  showActionLine(door);
  t.fieldClear();
  t.localColour(15);
}

void tagAction(Door& door) {
  Terminal& t = door.term;
  door.call.actionResult = ActionResult::none;
  const int k = fileLetterPrompt(door);
  if (k == 0) {
    showActionLine(door);
    return;
  }
  door.currentFileName = door.page.fileNames[static_cast<std::size_t>(k)];
  checkAndCountTag(door, door.page.fileSizes[static_cast<std::size_t>(k)]);
  if (door.call.actionResult == ActionResult::refused) {
    showActionLine(door);
    return;
  }
  t.saveScreen();
  addTag(door);
  t.restoreScreen();
  showActionLine(door);
  t.fieldClear();
}

void requestAction(Door& door) {
  door.call.actionResult = ActionResult::none;
  const int k = fileLetterPrompt(door);
  if (k == 0) {
    showActionLine(door);
    return;
  }
  door.currentFileName = door.page.fileNames[static_cast<std::size_t>(k)];
  const std::string path = discPathOf(door, k);
  checkRequested(door);
  if (door.call.actionResult == ActionResult::refused) {
    door.call.actionResult = ActionResult::none;
    showActionLine(door);
    return;
  }
  addRequest(door);
  logRequested(door, path);
  showActionLine(door);
  door.term.fieldClear();
}

Entry endOfList(Door& door, FileListStream& list) {
  list.close();
  return door.call.autoLogoff != 0 ? Entry::menuEntry : Entry::loadDirectoryList;
}

// A read error in the middle of a list: the trap logs it and the list ends
// where the error was.
void reportReadError(Door& door, const std::string& path, FileListStream& list, bool& reported) {
  if (list.error() != 0 && !reported) {
    reported = true;
    door.trap(runTimeErrorFor(list.error()), {}, fileCause(path, list.error()));
  }
}

// A directory's file list, a page at a time, from its first page on.
class PagedList {
 public:
  // Opens the list at path and shows its first page on a clear screen, under
  // the action line.
  PagedList(Door& door, std::string path) : door_(door), path_(std::move(path)) {
    int err = 0;
    if (list.open(door.fs, path_, door.config.shareMode, &err) != 0) {
      // There but unreadable: logged by the trap; the list shows as empty.
      door.trap(runTimeErrorFor(err), {}, fileCause(path_, err));
    }
    read();
    Terminal& t = door.term;
    t.localBlankRows(1, 23);
    clearRemoteScreen(t);
    showActionLine(door);
    showPage(door, lines_);
  }
  // The next page in place of the one shown (the caller's screen and action
  // line drawn anew).
  void showNext() {
    read();
    Terminal& t = door_.term;
    if (!door_.call.local) {
      clearRemoteScreen(t);
      showActionLine(door_);
    }
    t.localBlankRows(1, 22);
    emptyPage(door_.page);
    showPage(door_, lines_);
  }

  FileListStream list;

 private:
  void read() {
    list.nextPage(lines_);
    reportReadError(door_, path_, list, readErrorReported_);
  }

  Door& door_;
  const std::string path_;
  std::vector<std::string> lines_;
  bool readErrorReported_ = false;
};

}  // namespace

std::string remoteFileLine(int row, char letter, const std::string& displayLine) {
  FileLineFields f = splitDisplayLine(displayLine);
  // Fixed colours for the caller; locally size, date and description take theirs from the palette.
  return ansiText(row, 1, 15, std::string(1, letter) + " ") + ansiColour(14) + f.name + " " + ansiColour(6) + f.size +
         " " + ansiColour(3) + f.date + " " + ansiColour(10) + f.description + "\r\n";
}

std::string remoteContinuationLine(int row, const std::string& displayLine) {
  return ansiText(row, 1, 2, displayLine);
}

void showActionLine(Door& door) {
  Terminal& t = door.term;
  t.rowText({.row = 23, .colour = t.palette[15], .text = door.browse.offLine ? kRequestLine : kActionLine});
}

int fileLetterPrompt(Door& door) {
  Terminal& t = door.term;
  auto drawPrompt = [&] {
    t.fieldClear();
    t.rowText({.row = 23, .col = 12, .colour = t.palette[15], .text = "Enter File Letter: "});
  };
  int accepted = 0;
  drawPrompt();
  return keyLoop<int>(door, [&](const std::string& key) -> std::optional<int> {
    const char c = plainKey(key);
    // ESC cancels the choice; a capital Q leaves with the letter accepted so
    // far (the seventeenth file is picked with a small q).
    if (c == kEsc) return 0;
    if (c == 'Q') return accepted;
    if (c == kEnter) {
      if (accepted != 0) return accepted;
      return std::nullopt;
    }
    if (c == kBackspace) {
      accepted = 0;
      drawPrompt();
      return std::nullopt;
    }
    if (accepted != 0) return std::nullopt;
    int k = 0;
    if (c >= 'A' && c <= 'Z') k = c - 'A' + 1;
    if (c >= 'a' && c <= 'z') k = c - 'a' + 1;
    if (k == 0) return std::nullopt;
    if (k > door.page.fileCount) {
      drawPrompt();
      return std::nullopt;
    }
    accepted = k;
    t.entryField = std::string(1, c);
    // The caller's row is not blanked again: the letter goes after the prompt.
    const std::string prompt = "Enter File Letter: " + t.entryField;
    t.localRow({.row = 23, .clear = 65, .col = 12, .colour = t.palette[15], .text = prompt});
    t.send(ansiText(23, 12, 15, prompt));
    return std::nullopt;
  });
}

std::optional<Entry> openDirectory(Door& door, const std::string& d) {
  // A number the CD does not have ("9" of eight directories, "0") is logged
  // as a missing list; the caller keeps the call and the tagged batch and is
  // asked again.
  const std::string path = door.browse.descDir + "\\DIR" + d;
  if (!door.fs.fileExists(path)) {
    logError(door, "File " + path + " is missing");
    return std::nullopt;
  }
  door.browse.dirNumber = d;
  emptyPage(door.page);
  PagedList pages(door, path);
  FileListStream& list = pages.list;

  return keyLoop<Entry>(door, [&](const std::string& key) -> std::optional<Entry> {
    switch (plainKey(key)) {
      case kEsc:
      case 'Q':
      case 'q':
      case 'M':
      case 'm':
        return endOfList(door, list);
      case kEnter:
        if (!list.more()) return endOfList(door, list);
        pages.showNext();
        return std::nullopt;
      case 'V':
      case 'v':
        viewAction(door);
        break;
      case 'T':
      case 't':
        if (door.browse.offLine) return std::nullopt;
        tagAction(door);
        break;
      case 'R':
      case 'r':
        if (!door.browse.offLine) return std::nullopt;
        requestAction(door);
        break;
      case 'D':
      case 'd':
        runDownload(door);
        list.close();
        return door.call.autoLogoff != 0 ? Entry::menuEntry : Entry::loadDirectoryList;
      default:
        return std::nullopt;
    }
    // After an action the same page stays, unless the caller is to be
    // logged off after a download.
    if (door.call.autoLogoff != 0) {
      list.close();
      return Entry::menuEntry;
    }
    return std::nullopt;
  });
}

}  // namespace kestamor
