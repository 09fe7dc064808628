#include "core/startup.h"

#include "core/config_files.h"
#include "core/door.h"
#include "core/door32_sys.h"
#include "core/drop_files.h"
#include "core/error_log.h"
#include "core/exit.h"
#include "core/node_claim.h"
#include "core/open_line.h"
#include "core/read_text_file.h"
#include "platform/os/host_probe.h"

namespace kestamor {
namespace {

// A configuration file that is not there ends the door before anything is
// sent and before any drop file was read.
void requireFile(Door& door, const std::string& name, bool clearFirst, std::string* failure) {
  if (door.fs.fileExists(name)) return;
  if (clearFirst) door.term.localClear();
  std::string text = "File " + name + " is missing";
  door.term.localWrite(text, true);
  logError(door, text);
  if (failure) *failure = text;
  exitSequence(door);
}

// The palette of the local screen: the sixteen colours on a colour display,
// else white on black with bright white kept.
void choosePalette(Terminal& term) {
  if (colourDisplay()) {
    for (int i = 0; i < 16; ++i) term.palette[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  } else {
    term.palette.fill(7);
    term.palette[0] = 0;
    term.palette[15] = 15;
  }
}

// DOOR32.SYS gives the line when it is there, and the caller too when
// DOOR.SYS is not. The sysop's own LOCAL session never reads it.
// What the options and the environment lacked is told once the caller is
// known, so that the log's heading names whose call it was; also when the
// drop files end the door (then under that call's own heading).
void readTheDropFiles(Door& door, const DoorOptions& options, std::string* failure) {
  const auto tellOptionProblems = [&] {
    for (const std::string& problem : options.problems) logError(door, problem);
  };
  try {
    bool door32 = !door.config.localRequested && door.fs.fileExists(door32SysPath(door));
    if (door32 && !door.fs.fileExists(door.call.doorSysPath)) {
      readDoor32Sys(door, true);
    } else {
      readDropFiles(door, failure);
      if (door32) readDoor32Sys(door, false);
    }
  } catch (const CallEnded&) {
    tellOptionProblems();
    throw;
  }
  tellOptionProblems();
}

}  // namespace

void startDoor(Door& door, std::string_view commandLine, std::string* failure, const PortOpener& opener,
               const DoorOptions& options) {
  // 1. Initial values: a fresh record for the settings and the call.
  door.config = DoorConfig{};
  door.call = CallState{};
  door.config.utf8Caller = options.utf8;
  door.config.rawTcp = options.rawTcp;
  door.config.connectTo = options.connectTo;
  door.config.connectTelnet = options.telnetAsked;
  door.config.protocols = options.protocols;

  // 2. The error trap is Door::trap, in force from here on.
  // 3. Command line, file sharing, display.
  parseCommandLine(door.config, commandLine);
  door.config.shareMode = shareLoaded();
  choosePalette(door.term);

  // 4. A clear local screen in white on black.
  door.term.localColour(7, 0);
  door.term.localClear();
  door.term.localAt(1, 1);

  // 5., 6. DOOR.CFG.
  requireFile(door, "DOOR.CFG", false, failure);
  readTextFile(door, "DOOR.CFG", [&](const NextLine& next) { loadDoorCfg(door.config, next); });

  // 7. Where DOOR.SYS is.
  door.call.doorSysPath =
      door.config.localRequested ? "DOOR.SYS" : dropDirFor(door.config, door.config.nodeLine) + "\\DOOR.SYS";

  // 8., 9. CDKEST.CFG with the CD table.
  requireFile(door, "CDKEST.CFG", true, failure);
  readTextFile(door, "CDKEST.CFG", [&](const NextLine& next) { loadCdkestCfg(door.config, next); });
  // 10. The drop files.
  readTheDropFiles(door, options, failure);
  // The node is this door's once its drop files are read: an older door
  // still running on it (its call ended by the board) is hung up only now,
  // since the board may remove the node's drop files as that door ends (the
  // older door writes nothing back into files the board has written anew).
  std::string nodeTold = claimNode(door, failure);
  // Told once the caller is known, so the log's heading names the call.
  if (!nodeTold.empty()) logError(door, nodeTold);
  if (std::string told = replaceMissingIdleLimit(door.config); !told.empty()) logError(door, told);

  // 11. The minute tick.
  door.startMinuteTimer();

  // 12. The line, for a caller who is not local.
  if (!door.call.local) {
    readPcboardDat(door);
    openLine(door, failure, opener);
  }
}

}  // namespace kestamor
