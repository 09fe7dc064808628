#include "core/operator_shell.h"

#include <ctime>

#include "core/door.h"
#include "core/error_log.h"
#include "core/exit.h"
#include "core/minute_tick.h"
#include "platform/os/child_process.h"
#include "platform/os/device_identity.h"
#include "platform/os/environment.h"
#include "platform/os/signals.h"

namespace kestamor {

namespace {

// The operator's terminal: the console's keyboard if it is a terminal, and a
// way to write to that same terminal. Never the caller's line, compared by
// device (and in doubt, no shell): a shell there would hand the caller the
// machine.
bool operatorTerminal(Door& door, int& in, int& out, std::string& why) {
  in = door.console.pollFd();
  if (!terminalOutputFor(in, &out, &why)) return false;
  if (Line* line = door.line()) {
    const int terminal[] = {in, out};
    const int lineFds[] = {line->pollFd(), line->childInFd(), line->childOutFd()};
    if (!certainlyNotTheLine(terminal, lineFds, &why)) return false;
  }
  return true;
}

std::string operatorShellPath() {
  const char* shell = environmentValue("SHELL");
  return shell != nullptr && *shell != '\0' ? shell : "/bin/sh";
}

// Whether the board's event minute came while the door was suspended: the
// ticks that would have seen it did not run. Every minute from the one the
// shell started in to the one it ended in is looked at.
bool eventPassed(const Door& door, std::int64_t fromWallMs, std::int64_t toWallMs) {
  if (door.call.eventTime.empty()) return false;
  std::int64_t first = fromWallMs / 60000 * 60000;
  for (std::int64_t t = first, n = 0; t <= toWallMs && n <= 24 * 60; t += 60000, ++n) {
    std::time_t secs = static_cast<std::time_t>(t / 1000);
    std::tm local{};
    localtime_r(&secs, &local);
    if (eventTimeMatches(door.call.eventTime, local)) return true;
  }
  return false;
}

// The shell on the console's terminal, the console in its normal mode.
bool runShellOnConsole(Door& door, std::string* why) {
  int in = -1, out = -1;
  if (!operatorTerminal(door, in, out, *why)) return false;
  door.console.suspend();
  // The console in its normal mode may show another screen: say it again.
  static constexpr char kHint[] = "Type EXIT to return\n";  // the terminal is in its normal mode
  writeToTerminal(out, kHint);
  ChildOptions options;
  options.stdinFd = in;
  options.stdoutFd = out;
  std::string error;
  std::string shell = operatorShellPath();
  int status = 0;
  {
    // The shell shares the door's terminal and process group: the keys that
    // signal the foreground group are the operator's business with it.
    TerminalSignalsIgnored quiet;
    status = runChild({shell}, options, &error);
  }
  door.console.resume();
  if (status < 0) {
    *why = shell + " could not be started: " + error;
    return false;
  }
  return true;
}

}  // namespace

void operatorShell(Door& door, const std::string& sysopName, bool local) {
  // The sysop at a monitor has no terminal to lend a shell: the key ends the
  // call there, as the sysop's way of taking the line back.
  if (door.console.shellKeyHangsUp()) hangUp(door);
  Terminal& term = door.term;
  const std::string clearRow23 = ansiClearRow(23, 78);
  if (!local) {
    const std::string notice = sysopName + " has CONTROL of his system!  Please wait..";
    term.sendRow({.row = 23, .col = 12, .remoteColour = 7, .text = notice});
  }
  term.localClear();
  term.localAt(1, 1);
  term.localWrite("Type EXIT to return", true);
  door.console.render(term.screen);

  std::int64_t startWall = door.clock.wallMs();
  door.holdMinuteTimer();
  std::string why;
  bool ran = door.operatorShellRunner ? door.operatorShellRunner(door, &why) : runShellOnConsole(door, &why);
  door.releaseMinuteTimer();
  if (!ran) logError(door, "Operator shell not run: " + why);
  if (ran && eventPassed(door, startWall, door.clock.wallMs())) {
    if (!local) term.send(clearRow23);
    door.call.exitReason = ExitReason::boardEvent;
    exitSequence(door);
  }
  if (!local) term.send(clearRow23);
}

}  // namespace kestamor
