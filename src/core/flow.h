#pragma once
// Control flow of the door: the re-entry points the screens hand back to the
// main flow's trampoline, and the only two exceptions the door throws.
#include <array>
#include <cstddef>

namespace kestamor {

class Door;

enum class Entry : std::size_t {
  menuEntry,          // full redraw of the CD menu
  promptRestart,      // entry field cleared, page 1
  markerRedraw,       // CD number marker, then the key loop
  selectCd,           // ENTER on a CD number
  loadDirectoryList,  // the CD's directory list
  showHelp,           // help, then menuEntry
  downloadLocal,      // download manager from a local key, then promptRestart
  downloadRemote,     // download manager from the caller, then menuEntry
  findInLibrary,      // a word looked up in every CD's file lists
  goToCd,             // a CD chosen by its number
  count
};

// A screen of the main flow: runs until it knows where the door goes next.
using EntryHandler = Entry (*)(Door&);
using EntryTable = std::array<EntryHandler, static_cast<std::size_t>(Entry::count)>;

// The call is over; caught once, in main, which closes the line and returns 0.
struct CallEnded {};
// A cancelled automatic log-off goes back to this entry point.
struct Reenter {
  Entry entry;
};

}  // namespace kestamor
