#include "platform/console/console_factory.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/console/console_tty.h"
#include "platform/os/device_identity.h"

namespace kestamor {
namespace {

void say(const std::string& why) {
  std::string printable;
  for (char c : why) printable.push_back(static_cast<unsigned char>(c) < 32 || c == 127 ? '?' : c);
  std::fprintf(stderr, "kestamor: %s; running without the local screen\n", printable.c_str());
}

}  // namespace

std::unique_ptr<Console> openConsole(std::span<const int> lineFds) {
  // A board that runs the door detached gives it no terminal: nothing to say.
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) return std::make_unique<HeadlessConsole>();
  // The local screen on the caller's terminal would show the caller the
  // sysop's screen and give the caller the sysop's keys. Nothing is written
  // to standard error either: it may lead to the caller.
  const int terminal[] = {STDIN_FILENO, STDOUT_FILENO};
  std::string why;
  if (!certainlyNotTheLine(terminal, lineFds, &why)) return std::make_unique<HeadlessConsole>();
  if (auto tty = TtyConsole::open(STDIN_FILENO, STDOUT_FILENO, &why)) return tty;
  say(why);
  return std::make_unique<HeadlessConsole>();
}

}  // namespace kestamor
