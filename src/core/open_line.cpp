#include "core/open_line.h"

#include "core/door.h"
#include "core/door32_sys.h"
#include "core/error_log.h"
#include "core/exit.h"
#include "platform/line/handle_line.h"
#include "platform/line/serial_port.h"
#include "platform/line/tcp_connect.h"
#include "platform/line/utf8_line.h"

namespace kestamor {
namespace {

// What the board's odd text shows in the log: control bytes as "?", cut to
// a length that fits the line.
std::string printableText(std::string_view text) {
  std::string out;
  for (char c : text.substr(0, 40)) out.push_back(static_cast<unsigned char>(c) < 32 || c == 127 ? '?' : c);
  return out;
}

// How long a board that said where to connect may take to accept.
constexpr int kConnectTimeoutMs = 10000;

}  // namespace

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
  TelnetMode telnet = door.config.rawTcp ? TelnetMode::kOff : TelnetMode::kAuto;
  std::string error;
  std::unique_ptr<Line> line;
  std::string what = "the line of port " + std::to_string(call.port);
  if (!door.config.connectTo.empty()) {
    // The board waits for the door to connect to it; whatever the drop
    // files say of a port or descriptor, that stream is the line.
    what = "the board's socket " + printableText(door.config.connectTo);
    line = connectTcpLine(door.config.connectTo, door.config.connectTelnet, kConnectTimeoutMs, &error);
  } else if (call.door32CommType >= 0) {
    // DOOR32.SYS names the line itself: its descriptor, not a port.
    what = "the line DOOR32.SYS names";
    if (call.door32CommType <= 2 && door32OnStdio(call.door32Handle))
      // The board put the caller on standard input and output (a pty, pipes
      // or a socket); telnet only where that is a TCP socket.
      line = openStdioLine(&error, telnet);
    else if (call.door32CommType == 1 || call.door32CommType == 2)
      line = openHandleLine(call.door32Handle, call.door32CommType == 2 ? HandleKind::kSocket : HandleKind::kTty,
                            telnet, &error);
    else
      error = "comm type \"" + printableText(call.door32CommText) + "\" is not known (0 local, 1 serial, 2 telnet)";
  } else {
    line = opener ? opener(door.fs, call.port, call.irq, fossil, &error)
                  : openPort(door.fs, call.port, call.irq, fossil, &error, telnet);
    if (call.port == 0) {
      // Port 0 opens nothing: the remote strings go nowhere and no carrier is watched.
      door.attachLine(std::move(line));
      return;
    }
  }
  if (!line) {
    std::string text = "Cannot open " + what + ": " + (error.empty() ? std::string("no such device") : error);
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
  // A caller on a UTF-8 terminal: the character layer on top.
  if (door.config.utf8Caller) line = std::make_unique<Utf8Line>(std::move(line));
  line->setCarrierWatch(0);
  door.attachLine(std::move(line));  // carrier loss is acted on at every checkpoint
  door.line()->setCarrierWatch(2);
}

}  // namespace kestamor
