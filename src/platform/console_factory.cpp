#include "platform/console_factory.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/console_tty.h"

namespace kestamor {

std::unique_ptr<Console> openConsole(bool lineIsStdio) {
  // A board that runs the door detached gives it no terminal: nothing to say.
  if (lineIsStdio || !::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) return std::make_unique<HeadlessConsole>();
  std::string why;
  if (auto tty = TtyConsole::open(STDIN_FILENO, STDOUT_FILENO, &why)) return tty;
  std::string printable;
  for (char c : why) printable.push_back(static_cast<unsigned char>(c) < 32 || c == 127 ? '?' : c);
  std::fprintf(stderr, "kestamor: %s; running without the local screen\n", printable.c_str());
  return std::make_unique<HeadlessConsole>();
}

}  // namespace kestamor
