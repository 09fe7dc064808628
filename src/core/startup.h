#pragma once
#include <string>
#include <string_view>

#include "core/door_options.h"
#include "core/open_line.h"

namespace kestamor {

class Door;

// Brings the door up for one call: the initial values, the command line
// ("LOCAL" or "node[/port[/irq]]"), file sharing and the display, DOOR.CFG,
// CDKEST.CFG with the CD table, the drop files, the minute timer and, for a
// caller who is not local, the line. A missing file (or a line that cannot be
// opened) is shown on the local screen, written to ERROR.LOG and ends the call
// (CallEnded); its text is also left in *failure when given, so that a door
// started by hand can say it where the sysop sees it. The line is opened
// through opener (openPort when empty). DOOR32.SYS beside DOOR.SYS, or in its
// place, is read as door32_sys.h says. The door's options (door_options.h)
// go into the settings; options it does not understand are written to
// ERROR.LOG.
void startDoor(Door& door, std::string_view commandLine, std::string* failure = nullptr,
               const PortOpener& opener = {}, const DoorOptions& options = {});

}  // namespace kestamor
