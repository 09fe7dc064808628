// kestamor: the door's entry point. The board starts it in the door's start
// directory with the command line "LOCAL" or "node[/port[/irq]]".
#include <unistd.h>

#include <string>

#include "core/door.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/poll_waiter.h"
#include "platform/signals.h"

int main(int, char**) {
  using namespace kestamor;
  installSignalWatch();
  RealClock clock;
  PollWaiter waiter(clock);
  HeadlessConsole console;
  char cwd[4096];
  std::string startDir = ::getcwd(cwd, sizeof cwd) ? cwd : ".";
  Door door(console, clock, waiter, startDir);
  door.hangupRequested = hangupSignalled;
  return 0;  // the door always hands the caller back with exit code 0
}
