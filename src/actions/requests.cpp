/*
 * Takes a file request in three steps on door.currentFileName, which must not change between them:
 * check, remember, then log and confirm. The check answers only through call.actionResult and
 * leaves it alone on acceptance, so clear it beforehand.
 */
#include "actions/requests.h"

#include "actions/activity_log.h"
#include "core/config_files.h"
#include "core/door.h"

namespace kestamor {
namespace {

void refuse(Door& door, std::string_view notice) {
  door.term.rowText({.row = 23, .colour = 15, .text = notice});
  door.pause(3000);
  door.call.actionResult = ActionResult::refused;
}

}  // namespace

void checkRequested(Door& door) {
  door.term.localColour(15);
  // Bare names are compared, so A.ZIP is not mistaken for BA.ZIP.
  std::string name = cleanLine(door.currentFileName);
  for (const std::string& entry : door.requests.entries) {
    // addRequest stores names uncleaned, so both sides are cleaned here.
    if (cleanLine(entry) == name) {
      refuse(door, kDuplicateRequestNotice);
      // Leaving here keeps a duplicate in a full list from drawing a second notice.
      return;
    }
  }
  if (door.requests.full()) refuse(door, kRequestListFullNotice);
}

void addRequest(Door& door) {
  if (door.requests.full()) return;  // checkRequested refused it already
  door.requests.entries.push_back(door.currentFileName);
}

void logRequested(Door& door, const std::string& path) {
  logRequestEntry(door, path);
  const std::string notice = "File " + cleanLine(door.currentFileName) + " has been added to the request file.";
  door.term.rowText({.row = 23, .colour = 15, .text = notice});
  door.pause(3000);
  door.call.actionResult = ActionResult::added;
}

}  // namespace kestamor
