#include "actions/tagging.h"

#include <algorithm>
#include <cstdint>

#include "actions/action_support.h"
#include "actions/activity_log.h"
#include "core/config_files.h"
#include "core/door.h"
#include "platform/fs/dos_match.h"
#include "platform/parse_integer.h"

namespace kestamor {
namespace {

constexpr int kWhite = 15;
constexpr int kGreen = 2;

// The refusal notice of a tag: row 23 for three seconds over the saved screen.
void refuse(Door& door, std::string_view message, int remoteColour, bool clearRow22) {
  Terminal& t = door.term;
  t.saveScreen();
  const RowText notice{.row = 23, .colour = 15, .remoteColour = remoteColour, .text = message};
  t.localRow(notice);
  if (clearRow22) t.send(ansiClearRow(22, 78));
  t.sendRow(notice);
  door.pause(3000);
  t.send(ansiClearRow(23, 78));
  t.restoreScreen();
  door.call.actionResult = ActionResult::refused;
}

}  // namespace

void checkAndCountTag(Door& door, std::string_view sizeText) {
  TagList& tags = door.tags;
  if (door.call.filesAvailable <= tags.count()) {
    refuse(door, kFileLimitNotice, kWhite, false);
    return;
  }
  if (tags.full()) {
    refuse(door, kTagListFullNotice, kWhite, false);
    return;
  }
  // Every tagged file ends up in one work directory, so a name is tagged
  // once whatever CD and directory it comes from. Bare names are compared,
  // so A.ZIP is not mistaken for BA.ZIP, nor a name for a folder or drive;
  // and without regard to case, as the file layer finds them: GAME.ZIP
  // after game.zip would overwrite the first copy in the work directory.
  std::string name = cleanLine(door.currentFileName);
  for (const std::string& entry : tags.entries) {
    if (equalsIgnoringCase(tagEntryFileName(entry), name)) {
      refuse(door, kDuplicateTagNotice, kWhite, true);
      return;
    }
  }
  // 64-bit: an allowance of 2,147,484 K or more must not wrap negative. A
  // size below 0 (a mistyped catalogue line) is no file that gives bytes back.
  const std::int64_t size = std::max<std::int64_t>(0, parseCount(sizeText));
  const std::int64_t total = tags.byteTotal + size;
  if (total >= parseCount(door.call.bytesAvailable)) {
    refuse(door, kByteLimitNotice, kGreen, false);
    return;
  }
  tags.byteTotal = total;
}

void addTag(Door& door) {
  std::string entry = actions::discDirectory(door, door.browse.dirNumber);
  entry += '\\';
  entry += door.currentFileName;
  door.tags.entries.push_back(entry);
  if (door.config.activityLog != 0) logTagged(door, entry);
  const std::string notice = cleanLine(door.currentFileName) + " has been tagged!";
  door.term.rowText({.row = 23, .colour = 15, .text = notice});
  door.pause(3000);
  door.call.actionResult = ActionResult::added;
}

}  // namespace kestamor
