/*
 * Shows Help.txt on the local screen and to the caller at once, one file line to a row, then waits
 * for a key before the saved screen comes back. There is no paging.
 */
#include "screens/help.h"

#include <string_view>

#include "core/door.h"
#include "core/error_log.h"
#include "core/config_files.h"
#include "platform/fs/text_file.h"

namespace kestamor {

namespace {

// The help file fills rows 1 to 23; the two rows below are the status bar.
constexpr int kLastHelpRow = 23;

}  // namespace

void showHelp(Door& door) {
  Terminal& term = door.term;
  term.saveScreen();
  term.localBlankRows(1, kLastHelpRow);
  term.localColour(term.palette[2]);

  const std::string path = door.config.homeDir + "\\Help.txt";
  if (!door.fs.fileExists(path)) {
    logError(door, "File " + path + " is missing");
    return;
  }
  term.send("\x1b" "J");
  term.send("\x1b" "F");
  term.send("\x1b[2J");
  term.send("\x1b[1B");
  term.send("\x1b[1;1f\x1b[0;32m");

  TextReader file;
  int err = 0;
  if (file.open(door.fs, path, door.config.shareMode, &err) != 0) {
    door.trap(runTimeErrorFor(err), "File " + path + " could not be opened: " + fileReason(err));
  } else {
    std::string line;
    for (int n = 1; n <= kLastHelpRow && file.readLine(line); ++n) {
      term.send("\x1b[" + cleanLine(numberForm(n) + ";1f" + line));
      term.localAt(n, 1);
      // This cut at 80 columns applies to the local copy only.
      term.localWrite(std::string_view(line).substr(0, 80));
    }
    // Taken before the close, so the trap below runs with the file already closed.
    int readError = file.error();
    file.close();
    if (readError != 0)
      door.trap(runTimeErrorFor(readError), "File " + path + " could not be read: " + fileReason(readError));
  }

  // Any key from either side ends the help.
  for (;;) {
    if (!term.localKey().empty()) break;
    if (!door.call.local && !term.remoteKey().empty()) break;
    door.idle();
  }
  term.restoreScreen();
}

}  // namespace kestamor
