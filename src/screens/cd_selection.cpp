// CD selection: from ENTER on the CD menu to the CD's directory list.
#include "screens/cd_selection.h"

#include <string>

#include "catalog/catalogue.h"
#include "core/cd_menu.h"
#include "core/config_files.h"
#include "core/door.h"
#include "download/download_run.h"
#include "platform/parse_integer.h"
#include "screens/directory_list.h"

namespace kestamor {
namespace {

// The sysop level that lets callers below a CD's level browse it without
// downloading.
constexpr std::int16_t kRestrictedBrowseLevel = 9500;

constexpr std::string_view kLevelNotice = "Sorry! That CD has a Security level limit!";
constexpr std::string_view kOffLineNotice = "This CD is OFF line!  Requests are accepted!";

// Levels are read 64-bit: a board's level above 32767 must not wrap negative
// and lock its caller out of every CD.
std::int64_t level(const std::string& text) { return parseCount(text); }

}  // namespace

void restoreFileAllowance(Door& door) {
  BrowseState& b = door.browse;
  if (!b.allowanceWithheld) return;
  // The allowance was 0 while withheld; whatever it is now is what a
  // download charged meanwhile, so it is kept.
  door.call.filesAvailable = b.savedFilesAvailable + door.call.filesAvailable;
  b.allowanceWithheld = false;
  b.savedFilesAvailable = 0;
}

void setWorkDir(Door& door) { door.call.workDir = callWorkDir(door); }

CdAccess cdAccess(const Door& door, int cdNumber) {
  const std::int64_t cdLevel = cdEntryFor(door.config, cdNumber).securityLevel;
  const std::int64_t sysop = level(door.config.sysopLevel);
  const std::int64_t caller = level(door.call.securityLevel);
  // The sysop opens every CD.
  if (sysop == caller) return CdAccess::open;
  if (caller >= cdLevel) return CdAccess::open;
  return sysop == kRestrictedBrowseLevel ? CdAccess::browseOnly : CdAccess::refused;
}

Entry selectCd(Door& door) {
  Terminal& t = door.term;
  const int n = parseInteger(cleanLine(t.entryField));
  return openCd(door, 6 * (door.menu.page - 1) + n);
}

Entry openCd(Door& door, int c) {
  Terminal& t = door.term;
  restoreFileAllowance(door);
  t.saveScreen();

  // The menu only takes 1 to 6, but a number that names no CD is simply
  // not one, on either side of the table.
  if (c > door.config.cdCount || c < 1) return Entry::promptRestart;

  setWorkDir(door);

  const CdEntry cd = cdEntryFor(door.config, c);
  if (door.config.descMode == 0) {
    // On the disc, named after the CD's place on its menu page.
    door.browse.descDir = cdDirectoryPath(cd, std::to_string((c - 1) % 6 + 1));
  } else {
    door.browse.descDir = descDirFor(door.config.homeDir, c);
  }
  if (!door.fs.directoryExists(door.browse.descDir)) {
    // Told as a missing list is (this is the same sysop's fault, often a
    // CD line whose catalogue was not built yet), not a silent bounce.
    const std::string missing = door.browse.descDir;
    door.browse.descDir.clear();
    return directoryListMissing(door, missing, c);
  }

  switch (cdAccess(door, c)) {
    case CdAccess::open:
      break;
    case CdAccess::browseOnly:
      door.browse.savedFilesAvailable = door.call.filesAvailable;
      door.browse.allowanceWithheld = true;
      door.call.filesAvailable = 0;
      break;
    case CdAccess::refused:
      t.rowText({.row = 23, .clear = 65, .colour = t.palette[15], .text = kLevelNotice});
      door.pause(3000);
      remotePromptRedraw(door);
      t.restoreScreen();
      t.fieldClear();
      return Entry::markerRedraw;
  }

  // Tags and requests are kept across CDs: each tag holds its full path on
  // its disc, so one batch may span CDs, and the request list keeps its
  // entries for the duplicate test for the whole call.
  door.browse.offLine = cd.offLine;
  if (cd.offLine) {
    t.rowText({.row = 23, .clear = 65, .colour = t.palette[15], .text = kOffLineNotice});
    door.pause(3000);
    t.restoreScreen();
  }

  door.browse.cdNumber = static_cast<std::int16_t>(c);
  return Entry::loadDirectoryList;
}

}  // namespace kestamor
