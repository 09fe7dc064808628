#pragma once
// How a program that serves the caller (the external Zmodem) reaches a line
// whose bytes pass through a layer of the door's own (telnet on a TCP
// line): the program cannot be handed the line itself, since it would speak
// past that layer. It gets a socket of its own instead, and the door moves
// the bytes between that socket and the line while it runs, through the
// line's layer both ways.
#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

namespace kestamor {

struct LineRelay {
  // Readable when the caller sent something or the line hung up.
  int readFd = -1;
  // Writable when the line takes bytes (may be the same as readFd).
  int writeFd = -1;
  // Reads what the caller sent, once, without waiting, and appends it in
  // the program's form (the layer taken off) to toProgram. False once the
  // line is gone.
  std::function<bool(std::string& toProgram)> receive;
  // The program's bytes in the line's form (the layer put on).
  std::function<std::string(std::string_view fromProgram)> encode;
  // Hands the line as much of bytes (already in the line's form) as it
  // takes now, without waiting: the count taken, or -1 once the line is gone.
  std::function<ssize_t(std::string_view bytes)> send;
};

}  // namespace kestamor
