#pragma once
// Opening the caller's line.
#include <memory>
#include <string>

#include "platform/fs/dos_fs.h"
#include "platform/line/line.h"

namespace kestamor {

// Port 0 opens nothing (a line on which every operation does nothing); ports
// 1..4 (or the base addresses 3F8h, 2F8h, 3E8h, 2E8h) are the device named by
// the link dosdevices/comN in the start directory (default /dev/ttyS0..3); a
// link to /dev/stdin selects the inherited standard input and output. Any
// other port value needs a dosdevices/comN link of its own. The interrupt
// line and the FOSSIL flag have no meaning on Linux and are not used. Null
// with *error set when the device cannot be opened. stdioTelnet: how a TCP
// socket on standard input is taken (telnet by default; kOff for a board
// that hands over a raw stream).
enum class TelnetMode { kAuto, kOn, kOff };
std::unique_ptr<Line> openPort(const DosFs& fs, int port, int irq, bool fossil, std::string* error,
                               TelnetMode stdioTelnet = TelnetMode::kAuto);
// The port number 1..4 for a port value or base address; any other value as
// it is.
int portNumberFor(int port);

// A tty or pty device: raw, 8-bit clean, speed and framing left as found.
// A serial port (one with modem lines) gets RTS/CTS flow control and takes
// its carrier from DCD, unless the sysop set it to ignore modem lines
// (stty clocal); a pty's carrier is lost when its other side closes.
// closePort puts the settings back as they were found.
std::unique_ptr<Line> openTtyLine(const std::string& device, std::string* error);

// The inherited standard input and output (a pty, a pipe pair or a socket).
// A tty is set raw and given back as found at closePort; a TCP socket speaks
// telnet's byte layer. The descriptors stay open for the board.
std::unique_ptr<Line> openStdioLine(std::string* error, TelnetMode telnet = TelnetMode::kAuto);
// The same over any pair of descriptors (they stay open; the line works on
// copies). kAuto: telnet on a TCP socket only.
std::unique_ptr<Line> openFdLine(int inFd, int outFd, TelnetMode telnet, std::string* error);
// The line of port 0.
std::unique_ptr<Line> openNullLine();

}  // namespace kestamor
