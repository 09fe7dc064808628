#include "core/exit.h"

#include <string>

#include "core/door.h"
#include "core/drop_files.h"
#include "core/config_files.h"

namespace kestamor {

namespace {

// The last bytes reach the caller before the device is let go; after a lost
// carrier there is nobody to drain to.
void closeLine(Door& door) {
  Line* line = door.line();
  if (line == nullptr) return;
  if (!line->carrierLost()) line->drain();
  line->closePort();
}

// Ten seconds in which the caller may keep the call; "D" goes back to the CD
// menu, anything else the caller types is dropped. The local keyboard is not
// read.
void autoLogoffCountdown(Door& door) {
  Terminal& term = door.term;
  for (int n = 10; n >= 1; --n) {
    std::string text = "[D]on't Log Off | Auto Log Off in:" + numberForm(n) + " Seconds.";
    term.send("\x1b[20;17f\x1b[0;45m");
    term.send("\x1b[20;17f\x1b[1;37m" + text);
    term.send("\x1b[20;17f\x1b[0;40m");
    term.localAt(20, 18);
    term.localWrite(text, true);
    door.waitWatchingCarrier(1000);
    // One key a second, read as the screens read them: the "D" that ends a
    // cursor key's sequence (left is ESC [ D) is no answer.
    if (!door.call.local) {
      const std::string key = term.remoteKey();
      if (key == "D" || key == "d") {
        door.call.autoLogoff = 0;
        door.ending = false;
        throw Reenter{Entry::menuEntry};
      }
    }
  }
  hangUp(door);
}

}  // namespace

void exitSequence(Door& door) {
  door.ending = true;
  CallState& call = door.call;
  Terminal& term = door.term;
  if (call.autoLogoff != 0) autoLogoffCountdown(door);

  if (call.local) {
    // A local caller: nothing is sent and no drop file is written.
    term.localClear();
    door.console.render(term.screen);
    throw CallEnded{};
  }

  term.send("\x1b" "J");
  term.send("\x1b" "F");
  term.send("\x1b[2J");
  term.send("\x1b[1;1f");
  if (call.exitReason == ExitReason::boardEvent) {
    term.send("\x1b[1;1f\x1b[1;37mSorry... an EVENT is about to happen!");
    door.waitWatchingCarrier(3000);
  }
  if (call.exitReason == ExitReason::idle) {
    writeDropFiles(door);
    term.send("\x1b[1;1f\x1b[1;37mSorry... you took to long!  System has hung up for inactivity\r\n");
    hangUp(door);
  }
  writeDropFiles(door);
  closeLine(door);
  term.localClear();
  door.console.render(term.screen);
  throw CallEnded{};
}

void hangUp(Door& door) {
  // From here on a lost carrier is no longer acted on and no tick runs.
  door.hangingUp = true;
  door.ending = true;
  // The board reads its files once the door has returned, however the call
  // ended: a caller who hangs up keeps the downloads and minutes counted.
  writeDropFiles(door);
  Terminal& term = door.term;
  Line* line = door.line();
  // A caller who stopped reading must not hold the hang-up: the line that
  // takes nothing for a moment now counts as gone.
  if (line != nullptr) line->hangingUp();
  if (!door.call.local && line != nullptr && line->charsWaiting() != 0) line->readChar();
  // A modem is told to hang up only on a serial port: on a pty, a socket or
  // standard input and output there is none, "+++ATH" would only land on the
  // caller's screen and the guard time hold every hang-up; the line is
  // closed at once.
  if (line != nullptr && line->isSerialPort()) {
    term.send("+++");
    // The modem's escape guard time. With the carrier already gone the line
    // sends nothing (the modem has dropped the call itself), so there is no
    // guard time to keep and the door ends at once.
    if (!line->carrierLost()) door.delayTicks(27);
    term.send("ATH\r");
    term.send(door.call.hangupExtra + "\r\n");
  }
  closeLine(door);
  door.console.render(term.screen);
  throw CallEnded{};
}

}  // namespace kestamor
