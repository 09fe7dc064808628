#include "screens/viewer.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "actions/activity_log.h"
#include "actions/prompt_input.h"
#include "core/config_files.h"
#include "core/door.h"
#include "core/enter_directory.h"
#include "core/error_log.h"
#include "core/status_bar.h"
#include "download/download_run.h"
#include "download/download_window.h"
#include "platform/fs/text_file.h"
#include "platform/archive/archive_reader.h"
#include "platform/fs/linux_files.h"
#include "platform/fs/read_file.h"
#include "platform/archive/zip_pack.h"

namespace kestamor {
namespace {

constexpr std::size_t kMaxListingLines = 400;
constexpr int kMaxMemberLines = 200;
// However much room the work directory has, a member that unpacks to more
// than this is refused: a listing can claim anything, a "zip bomb" more so.
constexpr std::uint64_t kMaxMemberBytes = 256ull << 20;

const std::string kPromptText = "[Enter]=Continue   [R]ead file   Redis[P]lay   [D]ownload   [M]enu";

// The viewer's working storage for one call.
struct Viewer {
  Door& door;
  std::string path;  // the file being viewed, as the catalogue names it
  // The same file opened where it lies (DosFs::openRead: a directory drive
  // or a disc image alike); null when it cannot be read, which lists as
  // nothing, as a damaged archive does.
  std::unique_ptr<ReadFile> archive;
  std::string workDir;  // the work directory as a Linux path
  int listingColour;
  ArchiveListing listing;
  int rowCounter = 0;
  bool startAgain = false;
  bool leave = false;

  Terminal& term() { return door.term; }

  void remoteClear() {
    term().send("\x1b" "J\r\n");
    term().send("\x1b" "F\r\n");
    term().send("\x1b[2J\r\n");
    term().send("\x1b[1B");
  }
  // A notice on row 23: the local row blanked to column 80, the caller's to 78.
  void row23(std::string_view text, int col) {
    term().localRow({.row = 23, .clear = 80, .col = col, .colour = 15, .text = text});
    term().sendRow({.row = 23, .col = col, .text = text});
  }

  // One key from either side, local first; waits without spinning.
  std::string waitKey() {
    for (;;) {
      std::string k = term().localKey();
      if (k.empty()) k = term().remoteKey();
      if (!k.empty()) return k;
      door.idle();
    }
  }

  // Makes the work directory (and so its drive) current, creating it when a
  // new node has none yet.
  void enterWorkDir() {
    if (!workDir.empty()) makeDirectories(workDir);
    enterDirectory(door, door.call.workDir);
  }

  // The listing line a typed name stands for: the first whose member name's
  // last word occurs in the typed name. Names are compared without regard to
  // case, since archives made on Linux hold lower-case names while the typed
  // name comes back in capitals.
  int findMember(const std::string& typed) const {
    std::string typedUpper = upperCase(typed);
    for (std::size_t i = 0; i < listing.lines.size(); ++i) {
      const std::string& line = listing.lines[i];
      std::string name = line.size() > 12 ? line.substr(line.size() - 12) : line;
      if (typedUpper.find(upperCase(lastWord(name))) != std::string::npos) return static_cast<int>(i);
    }
    return -1;
  }

  std::uint64_t roomInWorkDir() const {
    unsigned long long free = 0;
    if (freeBytes(workDir, &free) != 0) return kMaxMemberBytes;
    return std::min<std::uint64_t>(kMaxMemberBytes, free);
  }

  // Unpacks the member of listing line `line` into the work directory; its
  // bare name in *name. A member that would not fit is said on row 23.
  bool extract(int line, std::string* name) {
    std::int64_t index = listing.memberIndex[static_cast<std::size_t>(line)];
    if (index < 0) return false;  // a header or totals line: nothing unpacks, as with the archiver
    DecoderSettings decoder = door.viewer.decoder;
    decoder.whileWaiting = [this] { door.checkpoint(); };
    if (!archive) return false;
    ArchiveResult r = extractArchiveMember(*archive, index, workDir, roomInWorkDir(), decoder, name);
    if (r == ArchiveResult::tooLarge) {
      row23(" That file is too large to unpack here.", 1);
      door.pause(3000);
    }
    if (r == ArchiveResult::archiveTooLarge) {
      // The external decoder would need a copy of the whole archive.
      std::string shown = path;
      while (!shown.empty() && shown.back() == ' ') shown.pop_back();
      logError(door, "Archive " + shown + " is too large to unpack a member from: " +
                         std::to_string(archive->size()) + " bytes, at most " + std::to_string(kMaxDecoderCopyBytes) +
                         " " + logStamp(door));
      row23(" That archive is too large to unpack here.", 1);
      door.pause(3000);
    }
    // Noted at once: should the call end before the viewer deletes it, the
    // next call on the node does (the sysop's own local copy stays).
    if (r == ArchiveResult::ok && !door.call.local) noteWorkFile(door, *name);
    if (r == ArchiveResult::noDecoder && !door.viewer.decoderMissingLogged) {
      // Said once a run: the member then reads as empty and is not sent,
      // like any member that does not unpack.
      door.viewer.decoderMissingLogged = true;
      logError(door, "Old archive methods cannot be unpacked: " + door.viewer.decoder.program + " is not installed.");
    }
    return r == ArchiveResult::ok;
  }

  void open() {
    if (door.config.activityLog == 1) logViewed(door, path);
    // The blanks keep the colour before; the notice blinks.
    term().localRow({.row = 23, .clear = 80, .text = ""});
    term().localRow({.row = 23, .clear = 0, .colour = 31, .text = " Working..."});
    term().sendRow({.row = 23, .text = " Working..."});
    enterWorkDir();
    if (archive) listing = listArchive(*archive, kMaxListingLines);
    term().localColour(listingColour);
    term().localBlankRows(1, 23);
  }

  void writeListingLine(std::size_t k) {
    int r = ++rowCounter;
    bool header = k < 2;
    term().localColour(header ? 15 : listingColour);
    term().localAt(r, 1);
    term().localWrite(listing.lines[k]);
    term().send(ansiColour(header ? 15 : 2));
    term().send(ansiClearRow(r, 78));
    term().send(ansiAt(r, 1) + listing.lines[k]);
  }

  void run() {
    open();
    do {
      startAgain = false;
      rowCounter = 0;
      term().localBlankRows(1, 23);
      remoteClear();
      for (std::size_t k = 0; k < listing.lines.size() && !leave; ++k) {
        if (rowCounter >= 22) promptStep(k < listing.lines.size());
        if (leave) break;
        writeListingLine(k);
      }
      if (!leave) promptStep(false);
    } while (startAgain && !leave);
    close();
  }

  void promptStep(bool linesRemain) {
    rowCounter = 2;
    term().rowText({.row = 23, .clear = 0, .colour = 15, .text = kPromptText});
    term().send(ansiColour(2));
    std::string k = waitKey();
    char c = upperCase(k)[0];
    if (k.size() == 1 && c == 'R') {
      readMember();
      startAgain = true;
    } else if (k.size() == 1 && c == 'P') {
      startAgain = true;
    } else if (k.size() == 1 && c == 'D') {
      downloadMember();
      startAgain = true;
    } else if (k.size() == 1 && c == 'M') {
      leave = true;
    } else {
      door.call.idleMinutes = 0;
      term().localColour(listingColour);
      if (linesRemain) {
        term().localBlankRows(3, 23);
        remoteClear();
        term().send(ansiText(1, 1, 15, listing.lines[0]));
        term().send(ansiText(2, 1, 15, listing.lines[1]));
        term().send(ansiText(23, 1, 15, kPromptText));
        term().send(ansiColour(2));
        term().send(ansiAt(1, 1));
        term().localAt(3, 1);
      }
    }
  }

  void readMember() {
    int line = -1;
    std::string typed;
    for (;;) {
      row23("Enter file to view:", 12);
      typed = promptInput(door, "Show", 12);
      if (typed == "\x1b" || typed == "Q") return;
      line = findMember(typed);
      if (line < 0) continue;
      term().sendRow({.row = 23, .text = " Working..."});
      if (isBinaryName(typed)) continue;
      break;
    }
    enterWorkDir();
    term().localAt(1, 1);
    std::string name;
    std::vector<std::string> lines;
    if (extract(line, &name)) {
      TextReader reader;
      std::string member = door.call.workDir + "\\" + name;
      if (reader.open(door.fs, member, door.config.shareMode) == 0) {
        std::string text;
        while (static_cast<int>(lines.size()) < kMaxMemberLines && reader.readLine(text)) lines.push_back(text);
        reader.close();
      }
      door.fs.deleteFile(member);
      if (!door.call.local) removeNotedWorkFiles(door);
    }
    showMemberLines(lines);
  }

  void clearForMember() {
    term().localBlankRows(1, 23);
    remoteClear();
    term().send(ansiColour(2));
    term().send(ansiAt(1, 1));
  }

  void showMemberLines(const std::vector<std::string>& lines) {
    clearForMember();
    int r = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      ++r;
      term().localAt(r, 1);
      term().localWrite(lines[i]);
      term().send(ansiColour(2));
      term().send(ansiAt(r, 1) + lines[i]);
      if (r == 22 || i + 1 == lines.size()) {
        anyKeyPage();
        r = 0;
      }
    }
  }

  void anyKeyPage() {
    term().rowText({.row = 23, .clear = 0, .text = "Press any key to continue.."});
    waitKey();
    door.call.idleMinutes = 0;
    term().localColour(2);
    clearForMember();
  }

  void downloadMember() {
    row23("Enter file to download:", 12);
    std::string typed = promptInput(door, "Enter file to download:", 12);
    int line = findMember(typed);
    if (typed == "\x1b" || line < 0) return;
    term().saveScreen();
    term().sendRow({.row = 23, .text = " Working..."});
    ++door.viewer.memberArchiveCount;
    enterWorkDir();
    std::string name;
    bool unpacked = extract(line, &name);
    if (door.call.local) return;  // the member stays in the work directory
    std::string archiveName = "KESTA" + std::to_string(door.viewer.memberArchiveCount) + ".ZIP";
    std::string member = door.call.workDir + "\\" + name;
    std::string packed = door.call.workDir + "\\" + archiveName;
    // Both go however this ends: a hang-up or a signal during the download
    // included.
    struct Gone {
      Door& door;
      std::string packed, member;
      ~Gone() {
        try {
          door.fs.changeDirectory(door.call.workDir);
          door.fs.deleteFile(packed);
          if (!member.empty()) door.fs.deleteFile(member);
          removeNotedWorkFiles(door);
        } catch (...) {
        }
      }
    } gone{door, packed, name.empty() ? std::string() : member};
    if (unpacked) noteWorkFile(door, archiveName);
    bool made = unpacked && packFile(door.fs.resolve(packed), door.fs.resolve(member)) == ZipResult::ok;
    term().restoreScreen();
    term().saveScreen();
    drawStatusBar(door);
    if (made) {
      // The member's own archive is what goes to the caller, and what is
      // charged, once; the caller's own tags stay as they were.
      TagList single;
      single.entries.push_back(archiveName);
      unsigned long long size = 0;
      single.byteTotal = fileSize(door.fs.resolve(packed), &size) != 0 ? 0 : static_cast<std::int64_t>(size);
      term().sendRow({.row = 23, .col = 2, .text = "File Name = " + archiveName});
      runDownload(door, single, 0);
    }
    enterWorkDir();
    if (door.call.autoLogoff == 1) leave = true;
  }

  // The resolver keeps one current directory across drives, so changing to
  // a directory also makes its drive current.
  void close() {
    if (!door.call.local) removeNotedWorkFiles(door);
    enterDirectory(door, door.config.homeDir);
  }
};

}  // namespace

bool isBinaryName(std::string_view name) {
  static constexpr std::string_view kBinary[] = {"ZIP", "EXE", "OVL", "COM", "PCX", "GIF", "BMP", "TGA", "WRI", "JPG"};
  if (name.size() < 3) return false;
  std::string_view ext = name.substr(name.size() - 3);
  return std::find(std::begin(kBinary), std::end(kBinary), ext) != std::end(kBinary);
}

std::string lastWord(std::string_view text) {
  std::size_t blank = text.rfind(' ');
  return std::string(blank == std::string_view::npos ? text : text.substr(blank + 1));
}

void viewArchive(Door& door, const std::string& path) {
  std::unique_ptr<ReadFile> archive;
  door.fs.openRead(path, &archive);
  Viewer v{door, path, std::move(archive), door.fs.resolve(door.call.workDir), door.term.palette[2], {}};
  v.run();
}

}  // namespace kestamor
