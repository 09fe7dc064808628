#pragma once
// Terminal settings of the caller's line.
#include <termios.h>

namespace kestamor {

// True for a serial port with modem lines (one that answers TIOCMGET); a pty
// has none.
bool isSerialPort(int fd);
// Sets the tty raw and 8-bit clean: no echo, no signals, no line editing, no
// translation of CR/LF on either side, no XON/XOFF, reads return as soon as
// one byte is there. Speed and framing (data bits, parity, stop bits) stay as
// found; rtsCts turns hardware flow control on. *saved gets the settings as
// they were. False (errno set) when the tty refuses.
bool makeLineRaw(int fd, bool rtsCts, termios* saved);

}  // namespace kestamor
