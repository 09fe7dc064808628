#pragma once
// Opening the caller's line.
#include <memory>
#include <string>

#include "platform/dos_fs.h"
#include "platform/line.h"

namespace kestamor {

// Port 0 opens nothing (a line on which every operation does nothing); ports
// 1..4 (or the base addresses 3F8h, 2F8h, 3E8h, 2E8h) are the device named by
// the link dosdevices/comN in the start directory (default /dev/ttyS0..3); a
// link to /dev/stdin selects the inherited standard input and output. Null
// with *error set when the device cannot be opened.
std::unique_ptr<Line> openPort(const DosFs& fs, int port, int irq, bool fossil, std::string* error);
// A tty or pty device: raw, 8-bit clean, speed left as found, RTS/CTS.
std::unique_ptr<Line> openTtyLine(const std::string& device, std::string* error);
// The inherited standard input and output (a pty, a pipe pair or a socket).
std::unique_ptr<Line> openStdioLine(std::string* error);
// The line of port 0.
std::unique_ptr<Line> openNullLine();

}  // namespace kestamor
