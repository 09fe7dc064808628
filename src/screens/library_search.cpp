#include "screens/library_search.h"

#include <memory>
#include <set>
#include <vector>

#include "actions/folded_finder.h"
#include "actions/prompt_input.h"
#include "actions/requests.h"
#include "actions/tagging.h"
#include "catalog/catalogue.h"
#include "catalog/library_index.h"
#include "core/config_files.h"
#include "core/door.h"
#include "core/error_log.h"
#include "screens/cd_selection.h"
#include "screens/file_pages.h"
#include "screens/screen_text.h"
#include "screens/search.h"
#include "screens/viewer.h"

namespace kestamor {
namespace {

static_assert(kIndexedDirectories == kSearchDirectories, "the index holds the directories the per-CD search reads");

constexpr std::string_view kWordPrompt = "Enter Search Word: ";
constexpr std::size_t kTitleWidth = 20;
constexpr std::string_view kOffLineMark = " OFF line";
// A row ends at column 79, so the caller's terminal never wraps it.
constexpr std::size_t kRowWidth = 79;

// The title column of a hit: the CD's title cut to 20 columns, its end
// giving way to the mark of an off-line CD.
std::string titleColumn(std::string_view title, bool offLine) {
  std::string t(title.substr(0, kTitleWidth));
  t.resize(kTitleWidth, ' ');
  if (offLine) t.replace(kTitleWidth - kOffLineMark.size(), kOffLineMark.size(), kOffLineMark);
  return t;
}

// The pieces of a hit row, each with its local colour and the colour the
// caller gets, cut so the whole row stays within 79 columns.
struct Piece {
  int localColour;
  int remoteColour;
  std::string text;
};

// sizeColour and descriptionColour: the local palette's entries 6 and 10.
std::vector<Piece> hitPieces(int sizeColour, int descriptionColour, char letter, std::string_view cdTitle,
                             bool offLine, std::string_view fileLine) {
  FileLineFields f = splitDisplayLine(fileDisplayLine(fileLine));
  std::vector<Piece> pieces = {
      {15, 15, std::string(1, letter) + " "},
      {7, 7, titleColumn(cdTitle, offLine) + " "},
      {14, 14, f.name + " "},
      {sizeColour, 6, f.size + " "},
      {descriptionColour, 10, f.description},
  };
  std::size_t room = kRowWidth;
  for (Piece& p : pieces) {
    if (p.text.size() > room) p.text.resize(room);
    room -= p.text.size();
  }
  return pieces;
}

struct Hits {
  std::vector<LibraryHit> page;
  bool more = false;
};

class LibrarySearch {
 public:
  LibrarySearch(Door& door, const LibraryIndex& index, std::string word)
      : door_(door), index_(index), word_(std::move(word)), finder_(word_) {}

  // The first page; false (with the reason logged) when the index cannot
  // be read.
  bool start() { return fetch(0); }
  bool empty() const { return hits_.page.empty(); }
  Entry run();

 private:
  bool fetch(std::int64_t after) {
    std::string why;
    std::vector<LibraryHit> found;
    auto visible = [this](int cd) {
      return cd >= 1 && cd <= door_.config.cdCount && cdAccess(door_, cd) != CdAccess::refused;
    };
    auto holds = [this](std::string_view line) { return finder_.foundIn(line); };
    // A long look through the rows still notices a lost carrier and the
    // minute's tick.
    auto between = [this] { door_.checkpoint(); };
    if (!index_.find(word_, after, FileListPage::kRows + 1, visible, holds, &found, &why, between)) {
      logError(door_, "The library index cannot be read: " + why);
      return false;
    }
    hits_.more = found.size() > static_cast<std::size_t>(FileListPage::kRows);
    if (hits_.more) found.resize(FileListPage::kRows);
    hits_.page = std::move(found);
    noteStaleCds();
    return true;
  }

  // A CD whose catalogue changed since it was indexed is still answered
  // from the index; ERROR.LOG is told once a call.
  void noteStaleCds() {
    for (const LibraryHit& h : hits_.page) {
      if (!checked_.insert(h.cd).second) continue;
      if (door_.libraryStaleLogged.count(h.cd) || !isStale(index_, door_.fs, door_.config, h.cd)) continue;
      door_.libraryStaleLogged.insert(h.cd);
      logError(door_, "CD " + std::to_string(h.cd) +
                          " is stale in the library index: its catalogue changed since it was indexed");
    }
  }

  void drawActionLine() {
    Terminal& t = door_.term;
    t.rowText({.row = 23, .colour = t.palette[15], .text = kLibraryActionLine});
  }

  void drawPage() {
    Terminal& t = door_.term;
    t.localBlankRows(1, 23);
    t.send("\x1bJ\r\n");
    t.send("\x1b" "F\r\n");
    t.send("\x1b[2J\r\n");
    t.send("\x1b[1;1f");
    drawActionLine();
    // The letter prompt chooses among the page's hits.
    door_.page = FileListPage{};
    int row = 0;
    for (const LibraryHit& h : hits_.page) {
      ++row;
      const CdEntry cd = cdEntryFor(door_.config, h.cd);
      const char letter = static_cast<char>('A' + row - 1);
      t.localAt(row, 1);
      for (const Piece& p : hitPieces(t.palette[6], t.palette[10], letter, cd.title, cd.offLine, h.fileLine)) {
        t.localColour(p.localColour);
        t.localWrite(p.text);
      }
      t.send(remoteHitLine(row, letter, cd.title, cd.offLine, h.fileLine));
      door_.page.fileNames[static_cast<std::size_t>(row)] = splitDisplayLine(fileDisplayLine(h.fileLine)).name;
    }
    door_.page.fileCount = row;
    t.send("\x1b[23;2f");
  }

  // The hit the caller picks by its letter, or null.
  const LibraryHit* pick() {
    const int k = fileLetterPrompt(door_);
    if (k == 0) return nullptr;
    return &hits_.page[static_cast<std::size_t>(k - 1)];
  }

  // The file's path on its disc, as the CD's own pages build it.
  static std::string discPath(const CdEntry& cd, const LibraryHit& h, const std::string& name) {
    return cdDirectoryPath(cd, std::to_string(h.dir)) + "\\" + name;
  }

  // Tagging and requesting take the file's CD and directory from the
  // browse state, as on the CD's pages; it is given back afterwards.
  class OnCd {
   public:
    OnCd(Door& door, const LibraryHit& h) : door_(door), cd_(door.browse.cdNumber), dir_(door.browse.dirNumber) {
      door.browse.cdNumber = static_cast<std::int16_t>(h.cd);
      door.browse.dirNumber = std::to_string(h.dir);
    }
    ~OnCd() {
      door_.browse.cdNumber = cd_;
      door_.browse.dirNumber = dir_;
    }
    OnCd(const OnCd&) = delete;
    OnCd& operator=(const OnCd&) = delete;

   private:
    Door& door_;
    std::int16_t cd_;
    std::string dir_;
  };

  void tag() {
    Terminal& t = door_.term;
    door_.call.actionResult = ActionResult::none;
    const LibraryHit* h = pick();
    if (h == nullptr || cdEntryFor(door_.config, h->cd).offLine) return;
    FileLineFields f = splitDisplayLine(fileDisplayLine(h->fileLine));
    OnCd on(door_, *h);
    door_.currentFileName = f.name;
    // A CD the caller may only browse gives no files, as when he opens it.
    const bool browseOnly = cdAccess(door_, h->cd) == CdAccess::browseOnly;
    const std::int64_t allowance = door_.call.filesAvailable;
    if (browseOnly) door_.call.filesAvailable = 0;
    checkAndCountTag(door_, f.tagSize);
    if (browseOnly) door_.call.filesAvailable = allowance;
    if (door_.call.actionResult == ActionResult::refused) return;
    t.saveScreen();
    addTag(door_);
    t.restoreScreen();
  }

  void request() {
    door_.call.actionResult = ActionResult::none;
    const LibraryHit* h = pick();
    if (h == nullptr) return;
    const CdEntry cd = cdEntryFor(door_.config, h->cd);
    if (!cd.offLine) return;
    FileLineFields f = splitDisplayLine(fileDisplayLine(h->fileLine));
    OnCd on(door_, *h);
    door_.currentFileName = f.name;
    checkRequested(door_);
    if (door_.call.actionResult == ActionResult::refused) {
      door_.call.actionResult = ActionResult::none;
      return;
    }
    addRequest(door_);
    logRequested(door_, discPath(cd, *h, f.name));
  }

  // False when the call is to end after a download from the viewer.
  bool view() {
    const LibraryHit* h = pick();
    if (h == nullptr) return true;
    const CdEntry cd = cdEntryFor(door_.config, h->cd);
    const std::string name = splitDisplayLine(fileDisplayLine(h->fileLine)).name;
    door_.term.saveScreen();
    viewArchive(door_, discPath(cd, *h, name));
    if (door_.call.autoLogoff != 0) return false;
    // The viewer drew over both screens: the page comes back on both.
    drawPage();
    return true;
  }

  Door& door_;
  const LibraryIndex& index_;
  std::string word_;
  actions::FoldedFinder finder_;
  Hits hits_;
  std::set<int> checked_;  // CDs whose catalogue was compared in this search
};

Entry LibrarySearch::run() {
  drawPage();
  return keyLoop<Entry>(door_, [&](const std::string& key) -> std::optional<Entry> {
    switch (plainKey(key)) {
      case kEsc:
      case 'Q':
      case 'q':
      case 'M':
      case 'm':
        return Entry::menuEntry;
      case kEnter:
        if (!hits_.more) return Entry::menuEntry;
        if (!fetch(hits_.page.back().key)) return Entry::menuEntry;
        if (hits_.page.empty()) return Entry::menuEntry;
        drawPage();
        return std::nullopt;
      case 'T':
      case 't':
        tag();
        break;
      case 'V':
      case 'v':
        if (!view()) return Entry::menuEntry;
        break;
      case 'R':
      case 'r':
        request();
        break;
      default:
        return std::nullopt;
    }
    drawActionLine();
    door_.term.fieldClear();
    return std::nullopt;
  });
}

// A notice on row 23 for three seconds; then the row is cleared and the
// menu's key loop goes on.
Entry noticeBackToMenu(Door& door, std::string_view text) {
  Terminal& t = door.term;
  t.rowText({.row = 23, .colour = t.palette[15], .text = text});
  door.pause(3000);
  t.rowText({.row = 23, .colour = t.palette[15], .text = ""});
  return Entry::markerRedraw;
}

}  // namespace

std::string remoteHitLine(int row, char letter, std::string_view cdTitle, bool offLine, std::string_view fileLine) {
  std::string out = ansiAt(row, 1);
  for (const Piece& p : hitPieces(6, 10, letter, cdTitle, offLine, fileLine)) out += ansiColour(p.remoteColour) + p.text;
  return out + "\r\n";
}

Entry findInLibrary(Door& door) {
  Terminal& t = door.term;
  const std::string dosPath = libraryIndexPath(door.config);
  int rc = 0;
  const std::string path = door.fs.resolve(dosPath, &rc);
  if (path.empty() || !door.fs.fileExists(path)) {
    logError(door, "File " + dosPath + " is missing: the library has no index yet");
    return noticeBackToMenu(door, kNoLibraryIndexNotice);
  }
  std::string why;
  std::unique_ptr<LibraryIndex> index = LibraryIndex::open(path, &why);
  if (!index) {
    logError(door, "File " + dosPath + " " + why);
    return noticeBackToMenu(door, kLibraryIndexUnreadableNotice);
  }

  t.localRow({.row = 23, .clear = 78, .col = 12, .colour = 15, .text = kWordPrompt});
  t.send(ansiClearRow(23, 78) + ansiText(23, 12, 15, kWordPrompt));
  door.call.idleMinutes = 0;
  const std::string word = promptInput(door, kWordPrompt, 12);
  if (word == "\x1b") {
    t.rowText({.row = 23, .colour = t.palette[15], .text = ""});
    return Entry::markerRedraw;
  }

  // A word too short for the index makes the search read every row.
  t.rowText({.row = 23, .col = 12, .colour = 15, .text = "Searching..."});
  LibrarySearch search(door, *index, word);
  if (!search.start()) return noticeBackToMenu(door, kLibraryIndexUnreadableNotice);
  if (search.empty()) return noticeBackToMenu(door, "Could not find " + word);
  // Viewing and tagging need the call's work directory, as on a CD.
  setWorkDir(door);
  return search.run();
}

}  // namespace kestamor
