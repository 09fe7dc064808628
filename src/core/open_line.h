#pragma once
#include <functional>
#include <memory>
#include <string>

#include "platform/fs/dos_fs.h"
#include "platform/line/line.h"

namespace kestamor {

class Door;

// How the line is opened: openPort of the serial kit, or a stand-in in tests.
using PortOpener = std::function<std::unique_ptr<Line>(const DosFs& fs, int port, int irq, bool fossil, std::string* error)>;

// Opens the caller's line for a call that is not local: the TCP stream to
// the options' --connect HOST:PORT, else the descriptor DOOR32.SYS names
// (standard input and output for its handle -1), else the port and interrupt line from the drop files or
// the command line, FOSSIL as the settings choose, port 0 as no line at all;
// with the UTF-8 character layer when the options ask for it (a TCP socket
// is telnet unless they say raw); attaches it to the door and
// turns the carrier watch on. A device that cannot be opened is shown on the
// local screen and in ERROR.LOG (its text also left in *failure when given)
// and ends the call without touching the board's drop files.
void openLine(Door& door, std::string* failure = nullptr, const PortOpener& opener = {});

// Whether the line is driven through the FOSSIL driver, from the setting
// (0..3) and the two port numbers.
bool fossilChosen(int fossilMode, int port, int doorSysPort);

}  // namespace kestamor
