/*
 * Fills the door's table of entry handlers and its menu drawing hooks, through which the screens
 * are reached from the Door object. The small wrappers run a screen that names no next step itself
 * and return the Entry to go on with. The door's start-up calls this just before the main flow.
 */
#include "app/entry_table.h"

#include "screens/cd_selection.h"
#include "screens/directory_list.h"
#include "core/cd_menu.h"
#include "core/door.h"
#include "download/download_window.h"
#include "screens/cd_menu_screens.h"
#include "screens/cd_by_number.h"
#include "screens/help.h"
#include "screens/library_search.h"

namespace kestamor {

namespace {

// Help, then the CD menu in full.
Entry helpEntry(Door& door) {
  showHelp(door);
  return Entry::menuEntry;
}

// A download the sysop started restores the local screen itself; the caller's
// menu is left as it is.
Entry downloadLocalEntry(Door& door) {
  runDownload(door);
  return Entry::promptRestart;
}

// Runs the same download as the local entry, but goes on with the CD menu entry.
Entry downloadRemoteEntry(Door& door) {
  runDownload(door);
  return Entry::menuEntry;
}

// The Entry value itself is the index, so door.entries needs a slot for each value set here.
void set(Door& door, Entry entry, EntryHandler handler) { door.entries[static_cast<std::size_t>(entry)] = handler; }

}  // namespace

void installEntries(Door& door) {
  set(door, Entry::menuEntry, menuEntry);
  set(door, Entry::promptRestart, promptRestart);
  set(door, Entry::markerRedraw, markerRedraw);
  set(door, Entry::selectCd, selectCd);
  set(door, Entry::loadDirectoryList, loadDirectoryList);
  set(door, Entry::showHelp, helpEntry);
  set(door, Entry::downloadLocal, downloadLocalEntry);
  set(door, Entry::downloadRemote, downloadRemoteEntry);
  set(door, Entry::findInLibrary, findInLibrary);
  set(door, Entry::goToCd, goToCd);
  door.menuScreens.drawLocal = drawCdMenuLocal;
  door.menuScreens.sendRemote = sendCdMenuRemote;
  door.menuScreens.pageLocal = showCdPageLocal;
  door.menuScreens.pageRemote = sendCdPageRemote;
}

}  // namespace kestamor
