// kestamor: the door's entry point. The board starts it in the door's start
// directory with the command line "LOCAL" or "node[/port[/irq]]".
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>

#include "app/entry_table.h"
#include "core/door.h"
#include "core/error_log.h"
#include "core/main_flow.h"
#include "core/startup.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/poll_waiter.h"
#include "platform/signals.h"

namespace {

// The words after the program name, as the board typed them.
std::string commandLineOf(int argc, char** argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) text += ' ';
    text += argv[i];
  }
  return text;
}

// Runs one call; a start-up failure leaves its text in *failure.
void runCall(const std::string& commandLine, std::string* failure) {
  using namespace kestamor;
  RealClock clock;
  PollWaiter waiter(clock);
  HeadlessConsole console;
  char cwd[4096];
  std::string startDir = ::getcwd(cwd, sizeof cwd) ? cwd : ".";
  Door door(console, clock, waiter, startDir);
  door.hangupRequested = hangupSignalled;
  try {
    startDoor(door, commandLine, failure);
    installEntries(door);
    runMainFlow(door);
  } catch (const CallEnded&) {
    // Every end of the call comes here.
  } catch (const Reenter&) {
    // Only the trampoline takes a re-entry; outside it the call is over.
  } catch (const std::exception& e) {
    // A fault of the door itself: recorded, and the caller still goes back
    // to the board.
    try {
      logError(door, std::string("Program error: ") + e.what());
    } catch (...) {
    }
  }
  if (door.line()) door.line()->closePort();
}

}  // namespace

int main(int argc, char** argv) {
  kestamor::installSignalWatch();
  std::string failure;
  runCall(commandLineOf(argc, argv), &failure);
  // The console is given back by now: a sysop who ran the door by hand sees
  // why it stopped.
  if (!failure.empty()) std::fprintf(stderr, "%s\n", failure.c_str());
  return 0;  // the door always hands the caller back with exit code 0
}
