#pragma once
// The caller's line as a descriptor the board left open for the door (the
// handle of DOOR32.SYS): a connected socket, or a tty. The descriptor stays
// open for the board; the line works on a copy and gives a tty back as found.
#include <memory>
#include <string>
#include <string_view>

#include "platform/line/line.h"
#include "platform/line/serial_port.h"

namespace kestamor {

enum class HandleKind { kSocket, kTty };

// handle: the descriptor number as the board wrote it. A socket speaks telnet
// unless telnet is kOff. Null with *error set (one sentence) when the text is
// no descriptor number, the descriptor is out of range or not open, or it is
// not a connected stream socket (kSocket) or not a terminal (kTty).
std::unique_ptr<Line> openHandleLine(std::string_view handle, HandleKind kind, TelnetMode telnet, std::string* error);

}  // namespace kestamor
