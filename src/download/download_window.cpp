#include "download/download_window.h"

#include <string_view>
#include <vector>

#include "core/door.h"
#include "core/status_bar.h"
#include "download/download_run.h"
#include "download/send_batch.h"
#include "download/work_copy.h"

namespace kestamor {
namespace {

const std::string kBar = "\xB3";  // │

std::string repeat(std::string_view glyph, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += glyph;
  return s;
}

// A number with the door's one leading blank (or its minus sign).
int numberWidth(std::int64_t n) { return static_cast<int>(std::to_string(n).size()) + (n < 0 ? 0 : 1); }

std::string numberRow(std::string_view label, std::int64_t n, int field) {
  return kBar + std::string(label) + std::to_string(n) + blanks(field - numberWidth(n)) + kBar;
}

void drawWindow(Door& door, const TagList& tags) {
  Terminal& t = door.term;
  t.send("\x1b[0;45m");
  for (int r = 11; r <= 21; ++r) {
    std::string text = statisticsRow(door, tags, r);
    t.localAt(r, 15);
    t.localWrite(text);
    t.send(ansiAt(r, 15) + "\x1b[1;37m" + text);
  }
}

// Whether the protocol of this letter (upper case) is offered: all of
// them unless the sysop named the ones the board can carry.
bool offered(const Door& door, char letter) {
  return door.config.protocols.empty() || door.config.protocols.find(letter) != std::string::npos;
}

// The keys of the protocol menu: the offered protocols, C, M, R and Escape.
std::string protocolKeys(const Door& door) {
  std::string keys;
  for (char letter : std::string_view("XYGZ"))
    if (offered(door, letter)) keys += std::string{letter, static_cast<char>(letter - 'A' + 'a')};
  return keys + "CcMmRr\x1b";
}

void drawProtocolMenu(Door& door) {
  Terminal& t = door.term;
  for (int r = 13; r <= 19; ++r) {
    t.localAt(r, 16);
    t.localWrite(blanks(45));
    t.send(ansiAt(r, 16) + "\x1b[1;37m" + blanks(45));
  }
  struct Text {
    int row, col;
    std::string text;
  };
  std::vector<Text> texts = {
      {11, 15, "\xDA\xC4Transfer Protocols\xC4"},
      {13, 18, "Please select a download protocol:"},
  };
  // The protocols the sysop offers, from row 15 down in the menu's order.
  int row = 15;
  struct Offer {
    char letter;
    const char* text;
  };
  const Offer offers[] = {
      {'X', "[X]modem 1k"}, {'Y', "[Y]modem batch"}, {'G', "[G]Ymodem-G batch"}, {'Z', "[Z]modem batch"}};
  for (const Offer& o : offers)
    if (offered(door, o.letter)) texts.push_back({row++, 18, o.text});
  for (const Text& x : texts) {
    t.localAt(x.row, x.col);
    t.localWrite(x.text);
  }
  // " [D]ownload Files" goes; "[C]lear Tagged" and "[M]ain" stay.
  t.localAt(20, 16);
  t.localWrite(blanks(17));
  for (const Text& x : texts) t.send(ansiAt(x.row, x.col) + "\x1b[1;37m" + x.text);
  t.send(ansiAt(20, 16) + "\x1b[1;37m" + blanks(17));
}

void clearTags(TagList& tags) {
  tags.entries.clear();
  tags.byteTotal = 0;
}

TransferChoice protocolChoice(char key) {
  switch (key) {
    case 'X': case 'x': return TransferChoice::x;
    case 'Y': case 'y': return TransferChoice::y;
    case 'G': case 'g': return TransferChoice::g;
    case 'Z': case 'z': return TransferChoice::z;
    default: return TransferChoice::none;
  }
}

// Everything between the window and the closing step.
void download(DownloadRun& run) {
  Door& door = run.door;
  char key = waitForKey(door, "CcDdMm");
  if (key == 'C' || key == 'c') {
    clearTags(run.tags);
    return;
  }
  if (key == 'M' || key == 'm') return;

  if (door.call.local) {
    localCopyRun(run);
    return;
  }

  drawProtocolMenu(door);
  key = waitForKey(door, protocolKeys(door));
  if (key == 'C' || key == 'c') {
    clearTags(run.tags);
    return;
  }
  run.choice = protocolChoice(key);
  if (run.choice == TransferChoice::none) return;

  // A file that cannot be had (its copy failed, or it is not on its disc)
  // is left out; the rest is sent, and only what arrives is charged (and
  // written to ACTIVITY.LOG when the batch is settled).
  run.startEntries();
  // However the run ends, a hang-up, a signal or the time limit ending the
  // call while the batch is out included, no work copy stays behind: a
  // batch that is not charged could otherwise fill the disc, call by call.
  struct WorkCopiesGo {
    DownloadRun& run;
    TagList copied;
    explicit WorkCopiesGo(DownloadRun& r) : run(r), copied(r.tags) {}
    ~WorkCopiesGo() {
      try {
        if (run.copiesMade()) deleteWorkCopies(run.door, copied);
        removeNotedWorkFiles(run.door);
      } catch (...) {
        // Left to the next call's sweep; nothing may escape an unwinding.
      }
    }
    WorkCopiesGo(const WorkCopiesGo&) = delete;
    WorkCopiesGo& operator=(const WorkCopiesGo&) = delete;
  } copiesGo(run);
  const int unavailable = run.copiesMade() ? copyToWorkDir(run) : checkDiscFiles(run);
  if (run.tags.count() != unavailable) {
    // A call that ends while the batch is out (the caller's receiver done
    // and the line dropped before the last reply, a hang-up signal, the time
    // limit) still charges the files of it that arrived, before the drop
    // files go back; charged as a batch stopped after some files is.
    struct SettleIfTheCallEnds {
      Door& door;
      explicit SettleIfTheCallEnds(DownloadRun& run) : door(run.door) {
        door.beforeDropFiles = [&run] {
          if (run.sent) settleDownload(run);
        };
      }
      ~SettleIfTheCallEnds() { door.beforeDropFiles = nullptr; }
      SettleIfTheCallEnds(const SettleIfTheCallEnds&) = delete;
      SettleIfTheCallEnds& operator=(const SettleIfTheCallEnds&) = delete;
    } guard(run);
    sendBatch(run);
  }
  if (run.settle) settleDownload(run);
}

}  // namespace

std::string statisticsRow(const Door& door, const TagList& tags, int row) {
  switch (row) {
    case 11: return "\xDA\xC4" "File Statistics" + repeat("\xC4", 32) + "\xBF";
    case 13: return numberRow(" Files Available to Download: ", door.call.filesAvailable, 19);
    case 14: return numberRow(" Files Tagged: ", tags.count(), 34);
    case 16: {
      const std::string& bytes = door.call.bytesAvailable;
      return kBar + " Bytes Available to Download: " + bytes + blanks(18 - static_cast<int>(bytes.size())) + kBar;
    }
    case 17: return numberRow(" Bytes Tagged: ", tags.byteTotal, 34);
    case 20: return kBar + " [D]ownload Files     [C]lear Tagged     [M]ain " + kBar;
    case 21: return "\xC0" + repeat("\xC4", 48) + "\xD9";
    default: return kBar + blanks(48) + kBar;
  }
}

void runDownload(Door& door) { runDownload(door, door.tags, door.config.descMode); }

void runDownload(Door& door, TagList& tags, std::int16_t descMode) {
  runDownload(door, tags, descMode, DownloadServices{});
}

void runDownload(Door& door, TagList& tags, std::int16_t descMode, const DownloadServices& services) {
  Terminal& t = door.term;
  t.saveScreen();
  t.localColour(windowForeground(door), windowBackground(door));
  drawWindow(door, tags);

  DownloadRun run{door, tags, descMode, services, TransferChoice::none, false, {}, {}, {}, false};
  download(run);

  // Closing: back to the home directory, the caller's colours reset, the
  // local screen as it was.
  changeToHome(door);
  t.send("\x1b[0;40m");
  t.localColour(t.currentAttr() & 15, 0);
  t.restoreScreen();
  // The screen saved before the window holds the sysop's bar of then: the
  // allowances before the download was charged, and minutes that ticked
  // away meanwhile. It shows what the window showed last.
  redrawStatusBar(door);
}

}  // namespace kestamor
