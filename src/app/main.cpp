// kestamor: the door's entry point. The board starts it in the door's start
// directory with the command line "LOCAL" or "node[/port[/irq]]".
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/entry_table.h"
#include "app/node_monitor.h"
#include "app/standard_options.h"
#include "core/door.h"
#include "platform/fs/linux_files.h"
#include "platform/os/environment.h"
#include "core/door_options.h"
#include "core/drop_files.h"
#include "core/error_log.h"
#include "core/main_flow.h"
#include "core/startup.h"
#include "download/download_run.h"
#include "platform/os/clock.h"
#include "platform/os/device_identity.h"
#include "platform/console/console.h"
#include "platform/console/console_factory.h"
#include "platform/os/poll_waiter.h"
#include "platform/os/signals.h"

namespace {

using namespace kestamor;

// The words after the program name, as the board typed them.
std::vector<std::string> argumentsOf(int argc, char** argv) {
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);
  return words;
}

// The sysop's console is chosen only once start-up knows where the caller
// is: a caller on standard input and output must never get the local screen
// drawn on their terminal. Until then the door runs headless behind this.
class ConsoleSlot final : public Console {
 public:
  void set(std::unique_ptr<Console> console) { inner_ = std::move(console); }
  int pollFd() const override { return inner_->pollFd(); }
  std::string readKey(std::int64_t nowMs) override { return inner_->readKey(nowMs); }
  bool keyPending() const override { return inner_->keyPending(); }
  std::int64_t keyDeadlineMs() const override { return inner_->keyDeadlineMs(); }
  void render(const ScreenModel& screen) override { inner_->render(screen); }
  void suspend() override { inner_->suspend(); }
  void resume() override { inner_->resume(); }
  void beep() override { inner_->beep(); }
  bool shellKeyHangsUp() const override { return inner_->shellKeyHangsUp(); }

 private:
  std::unique_ptr<Console> inner_ = std::make_unique<HeadlessConsole>();
};

// Every descriptor of the opened line, for telling the console's terminal
// apart from it by device.
std::vector<int> lineDescriptors(const Door& door) {
  Line* line = door.line();
  if (line == nullptr) return {};
  return {line->pollFd(), line->childInFd(), line->childOutFd()};
}

// `kestamor LOCAL` is the sysop's own session at a terminal: with TERM unset
// or "dumb" it would have no screen and no keys and could only sit until the
// idle limit. Why it cannot run, or empty. (A door started detached, which
// kestamor-spy can watch, is left alone: the question is only the terminal
// type the sysop's shell gave.)
std::string localTerminalMissing() {
  const char* term = environmentValue("TERM");
  if (term == nullptr || *term == '\0') return "TERM is not set";
  if (std::string_view(term) == "dumb") return "TERM is \"dumb\"";
  return {};
}

std::string localRefusal(const std::string& why) {
  return "kestamor LOCAL: " + why +
         ", so the door has no screen to draw on; start it from a terminal of at least 80x25 with TERM set to its "
         "type (xterm, screen, linux, ...)";
}

// The call from start-up to its end, which leaves by an exception (CallEnded
// at every end of its own). What is said on standard error must never reach
// the caller: a board may hand the door the caller's socket or pty as
// standard error too; *stderrNotTheLine is looked at while the line is open
// (its descriptors are gone once it is let go).
void startAndRun(Door& door, ConsoleSlot& console, const DoorArguments& arguments, std::string* failure,
                 bool* stderrNotTheLine) {
  startDoor(door, arguments.commandLine, failure, {}, arguments.options);
  {
    const std::vector<int> lineFds = lineDescriptors(door);
    const int stderrFd[] = {kStandardErrorFd};
    std::string why;
    *stderrNotTheLine = certainlyNotTheLine(stderrFd, lineFds, &why);
  }
  if (door.config.localRequested) {
    // Refused before anything is drawn or written back, as a missing
    // DOOR.CFG is: the drop files stay as they are.
    if (std::string why = localTerminalMissing(); !why.empty()) {
      if (failure) *failure = localRefusal(why);
      logError(door, localRefusal(why));
      throw CallEnded{};
    }
  }
  std::unique_ptr<Console> chosen = openConsole(lineDescriptors(door));
  bool nodeFree = attachNodeMonitor(door, chosen, failure);
  console.set(std::move(chosen));
  if (!nodeFree) throw CallEnded{};  // the drop files stay the other door's
  // The node is this door's now: what an earlier call on it left in its
  // work directory goes.
  clearWorkLeftovers(door);
  installEntries(door);
  runMainFlow(door);
}

// A fault of the door itself: recorded, and the caller still goes back to
// the board.
void logProgramError(Door& door, const std::exception& e) {
  try {
    logError(door, std::string("Program error: ") + e.what());
  } catch (...) {
    // The log itself failed: standard error is all that is left.
    std::fprintf(stderr, "kestamor: program error: %s (ERROR.LOG could not be written)\n", e.what());
  }
}

// A call cut short by a fault still gives the board its files back before
// the line goes (nothing is done when they were written already).
void writeBackAfterFault(Door& door) {
  std::string why;
  try {
    door.ending = true;
    writeDropFiles(door);
  } catch (const CallEnded&) {
    // Ended from inside the write-back, which has said why.
  } catch (const std::exception& e) {
    why = e.what();
  } catch (...) {
    why = "an unknown failure";
  }
  if (!why.empty()) {
    // The board gets its drop files as they were: said where the sysop looks.
    std::string text = "Drop files not written back after a program error: " + why;
    std::fprintf(stderr, "kestamor: %s\n", text.c_str());
    try {
      logError(door, text);
    } catch (...) {
    }
  }
}

// A call ended by a signal was ended by the machine, not by the caller or
// the door's own rules (Q, Alt-D, the time limit, a carrier drop are the
// normal ends, and say nothing): the sysop reads which one.
void reportSignalEnd(Door& door, std::string* failure) {
  const std::string signal = hangupSignalName();
  if (signal.empty()) return;
  const std::string text = "The call was ended by " + signal;
  door.hangingUp = true;  // nothing more is acted on while it is written
  try {
    logProblem(door, text);
  } catch (...) {
  }
  if (failure && failure->empty()) *failure = text;
}

// Runs one call; a start-up failure leaves its text in *failure.
void runCall(const DoorArguments& arguments, std::string* failure) {
  RealClock clock;
  PollWaiter waiter(clock);
  ConsoleSlot console;
  std::string startDir = workingDirectory();
  Door door(console, clock, waiter, startDir);
  door.hangupRequested = hangupSignalled;
  bool cutShort = false;  // the call ended by no end of its own
  bool stderrNotTheLine = true;
  try {
    startAndRun(door, console, arguments, failure, &stderrNotTheLine);
  } catch (const CallEnded&) {
    // Every end of the call comes here.
  } catch (const Reenter&) {
    // Only the trampoline takes a re-entry; outside it the call is over.
    cutShort = true;
  } catch (const std::exception& e) {
    cutShort = true;
    logProgramError(door, e);
  }
  if (cutShort) writeBackAfterFault(door);
  reportSignalEnd(door, failure);
  if (failure && !stderrNotTheLine) failure->clear();
  if (door.line()) door.line()->closePort();
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> words = argumentsOf(argc, argv);
  // Answered before anything is read: no drop file, log or line is touched.
  switch (standardOptionIn(words)) {
    case StandardOption::help:
      std::fputs(doorUsage(), stdout);
      return 0;
    case StandardOption::version:
      std::fputs(versionText("kestamor").c_str(), stdout);
      return 0;
    case StandardOption::none:
      break;
  }
  kestamor::installSignalWatch();
  std::string failure;
  runCall(parseDoorArguments(words, environmentValue), &failure);
  // The console is given back by now: a sysop who ran the door by hand sees
  // why it stopped.
  if (!failure.empty()) std::fprintf(stderr, "%s\n", failure.c_str());
  return 0;  // the door always hands the caller back with exit code 0
}
