#include "core/open_line.h"

#include "core/door.h"
#include "core/error_log.h"
#include "core/exit.h"
#include "platform/serial_port.h"

namespace kestamor {

bool fossilChosen(int fossilMode, int port, int doorSysPort) {
  switch (fossilMode) {
    case 2: return port <= 2 && doorSysPort <= 2;
    case 3: return port <= 4 && doorSysPort <= 4;  // a base address is above 4
    default: return fossilMode != 0;
  }
}

void openLine(Door& door, std::string* failure, const PortOpener& opener) {
  CallState& call = door.call;
  // The port and interrupt line come from DOOR.SYS, PCBOARD.DAT or, last,
  // the command line.
  if (door.config.portGiven) {
    call.irq = door.config.irqOverride;
    call.port = door.config.portOverride;
  }
  bool fossil = call.port != 0 && fossilChosen(door.config.fossilMode, call.port, call.doorSysPort);
  std::string error;
  std::unique_ptr<Line> line = opener ? opener(door.fs, call.port, call.irq, fossil, &error)
                                      : openPort(door.fs, call.port, call.irq, fossil, &error);
  if (call.port == 0) {
    // Port 0 opens nothing: the remote strings go nowhere and no carrier is watched.
    door.attachLine(std::move(line));
    return;
  }
  if (!line) {
    std::string text = "Cannot open the line of port " + std::to_string(call.port) + ": " + (error.empty() ? std::string("no such device") : error);
    door.term.localClear();
    door.term.localWrite(text, true);
    logError(door, text);
    if (failure) *failure = text;
    // The caller never got in: the board's drop files are handed back as it
    // wrote them.
    call.doorSysRead = false;
    call.userInfoRead = false;
    exitSequence(door);
  }
  line->setCarrierWatch(0);
  door.attachLine(std::move(line));  // carrier loss is acted on at every checkpoint
  door.line()->setCarrierWatch(2);
}

}  // namespace kestamor
