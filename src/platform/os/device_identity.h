#pragma once
// Whether two descriptors lead to the same device, however each was opened:
// /dev/tty, a symbolic link, a second open of the same pty or a duplicated
// socket all name the device they reach, not the path they came by. The
// sysop's console and the operator's shell must never sit on the caller's
// line; these answers are how the door makes sure.
#include <span>
#include <string>
#include <string_view>

namespace kestamor {

// The process's standard descriptors, for code that has no OS header.
inline constexpr int kStandardInputFd = 0;
inline constexpr int kStandardOutputFd = 1;
inline constexpr int kStandardErrorFd = 2;

// Whether fd is open on a terminal.
bool isTerminal(int fd);

enum class SameDevice { no, yes, unsure };

// Two open descriptors: terminals by the terminal they reach (the kernel's
// own answer, so /dev/tty counts as the controlling terminal it stands
// for), anything else by its file. unsure when either cannot be looked at,
// or a terminal cannot be told apart from the indirect names (/dev/tty,
// /dev/console, /dev/tty0).
SameDevice sameDevice(int a, int b);
// One descriptor against this process's controlling terminal (no when there
// is none).
SameDevice isControllingTerminal(int fd);

// Whether a terminal on terminalFds is certainly not the caller's line:
// every one of them is compared with every descriptor of the line, and the
// line with the process's controlling terminal too (a program run on the
// console inherits it). False with *why set when any answer is yes or
// unsure; descriptors of -1 are left out.
bool certainlyNotTheLine(std::span<const int> terminalFds, std::span<const int> lineFds, std::string* why);

// The descriptor to write to a terminal whose keyboard is `in`: in itself
// when it was opened for reading and writing, else standard output when that
// is the same terminal. False with *why set when `in` is no terminal or no
// such descriptor exists.
bool terminalOutputFor(int in, int* out, std::string* why);
// Writes text to a terminal, as far as it takes it (a hint, nothing that
// must arrive).
void writeToTerminal(int fd, std::string_view text);

}  // namespace kestamor
