/*
 * Builds each log entry as one text in memory and hands it over in a single append to a log in the
 * home directory. A writer takes one time stamp, looks at the flags in door.call to decide whether
 * a separator or heading comes first, and passes the finished text to appendEntry. The writers
 * share these flags, so what was logged earlier in a call shapes the next entry. A flag is cleared
 * only after its append succeeded, so an opening that failed is tried again with the next entry.
 */
#include "actions/activity_log.h"

#include <cstdio>
#include <ctime>

#include "actions/log_file.h"
#include "core/tag_list.h"
#include "core/door.h"
#include "core/error_log.h"
#include "platform/fs/text_file.h"

namespace kestamor {
namespace {

const std::string kSeparator(78, '-');
constexpr std::string_view kEnd = "\r\n";

struct Stamp {
  std::string date;  // mm-dd-yyyy
  std::string time;  // hh:mm:ss
};

Stamp stampNow(const Door& door) {
  std::tm t = door.clock.localTime();
  char date[40], time[40];
  // tm counts months from 0 and years from 1900: tm_mon 0, tm_mday 5 and tm_year 99 give
  // 01-05-1999.
  std::snprintf(date, sizeof date, "%02d-%02d-%04d", t.tm_mon + 1, t.tm_mday, t.tm_year + 1900);
  std::snprintf(time, sizeof time, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
  return {date, time};
}

void addLine(std::string& text, std::string_view line) {
  text += line;
  text += kEnd;
}

// Appends one whole entry; false (after the error trap) when it failed.
// The lock is held whatever the sharing setting: several nodes share the
// home directory even where the board runs no sharing layer.
bool appendEntry(Door& door, std::string_view name, const std::string& text) {
  int err = 0;
  std::string path = actions::logPath(door.fs, door.config.homeDir, name, &err);
  if (!path.empty() && appendLines(door.fs, path, text, true, &err) == 0) return true;
  // logPath failed and left no path, so the name is put together only to tell the trap which file
  // was meant.
  if (path.empty()) path = door.config.homeDir + "\\" + std::string(name);
  door.trap(runTimeErrorFor(err), {}, fileCause(path, err));
  return false;
}

}  // namespace

void logTagged(Door& door, const std::string& entry) {
  if (door.config.activityLog == 0) return;
  Stamp now = stampNow(door);
  bool fresh = door.call.activityLogFresh == 1;
  std::string text;
  if (fresh) {
    addLine(text, kSeparator);
    addLine(text, door.call.userName + " tagged the file(s):  On " + now.date);
  }
  addLine(text, "Time = " + now.time + "  Tagged = " + entry);
  // appendEntry must stand first: with the operands swapped, entries after the opening one would
  // not be written.
  if (appendEntry(door, kActivityLogTagName, text) && fresh) door.call.activityLogFresh = 0;
}

void logDownloaded(Door& door, const TagList& tags) {
  if (door.config.activityLog == 0) return;
  Stamp now = stampNow(door);
  bool fresh = door.call.activityLogFresh == 1;
  std::string text;
  if (fresh) addLine(text, kSeparator);
  // This heading comes with each download entry; fresh decides only on the separator.
  addLine(text, door.call.userName + " downloaded files:");
  addLine(text, "Time = " + now.time + "    Date = " + now.date);
  for (const std::string& entry : tags.entries) addLine(text, entry);
  if (appendEntry(door, kActivityLogName, text) && fresh) door.call.activityLogFresh = 0;
}

void logViewed(Door& door, const std::string& path) {
  // A setting other than 0 or 1 still logs tags and downloads, but no views.
  if (door.config.activityLog != 1) return;
  Stamp now = stampNow(door);
  bool fresh = door.call.activityLogFresh == 1;
  std::string text;
  if (fresh) {
    addLine(text, kSeparator);
    addLine(text, door.call.userName + " viewed the file(s): On " + now.date);
  }
  addLine(text, "Time = " + now.time + "  Viewed = " + path);
  if (appendEntry(door, kActivityLogName, text) && fresh) door.call.activityLogFresh = 0;
}

void logRequestEntry(Door& door, const std::string& path) {
  Stamp now = stampNow(door);
  // The request entries never clear activityLogFresh: until a tag, view or
  // download opened the call's section, each request starts with a separator.
  std::string text;
  if (door.call.activityLogFresh == 1) addLine(text, kSeparator);
  if (door.call.requestLogFresh == 1)
    addLine(text, door.call.userName + " Requests the file(s): On " + now.date);
  addLine(text, "Time " + now.time + "  " + path);
  // requestLogFresh stays set here, because the activity log entry below needs it for its own
  // heading.
  appendEntry(door, kRequestLogName, text);

  if (door.config.activityLog == 0) return;
  bool fresh = door.call.requestLogFresh == 1;
  text.clear();
  if (door.call.activityLogFresh == 1) addLine(text, kSeparator);
  if (fresh) addLine(text, door.call.userName + " REQUESTS the file(s):   On " + now.date);
  addLine(text, "Time = " + now.time + "  " + path);
  if (appendEntry(door, kActivityLogName, text) && fresh) door.call.requestLogFresh = 0;
}

}  // namespace kestamor
