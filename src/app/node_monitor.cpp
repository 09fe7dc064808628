/*
 * Puts a monitor socket around the console of a remote call that has no console input of its own.
 * Attaching finds the node's path, makes its directory private, opens the server and wraps the old
 * console with it. False means only that the node is taken; other failures are logged and the call
 * goes on.
 */
#include "app/node_monitor.h"

#include "core/door.h"
#include "core/error_log.h"
#include "platform/fs/linux_files.h"
#include "platform/monitor/monitor_console.h"

namespace kestamor {

std::string monitorSocketPath(const Door& door, int node) {
  std::string home = door.fs.resolve(door.config.homeDir);
  if (home.empty()) return {};
  return home + "/RUN/NODE" + std::to_string(node) + ".sock";
}

bool attachNodeMonitor(Door& door, std::unique_ptr<Console>& console, std::string* failure) {
  // A descriptor of 0 or more means the console already has input to poll.
  if (door.call.local || console->pollFd() >= 0 || door.config.nodeLine <= 0) return true;
  std::string path = monitorSocketPath(door, door.config.nodeLine);
  if (path.empty()) return true;
  std::string runDir = path.substr(0, path.rfind('/'));
  // Whoever else may write in RUN could put a socket of his own in the
  // node's place and talk to the sysop's kestamor-spy: such a RUN is not used.
  std::string why;
  if (makePrivateDirectory(runDir, &why) != 0) {
    logError(door, "Monitor socket not opened: " + runDir + ": " + why);
    return true;
  }
  MonitorServer::OpenFailure failed;
  auto server = MonitorServer::open(path, &failed);
  if (!server) {
    if (failed.busy) {
      std::string text = "Node " + std::to_string(door.config.nodeLine) + " is in use by another door";
      if (failed.busyPid > 0) text += " (process " + std::to_string(failed.busyPid) + ")";
      if (failure) *failure = text;
      logError(door, text);
      return false;
    }
    logError(door, "Monitor socket " + path + " not opened: " + failed.why);
    return true;
  }
  // The door is captured by reference, so each call gives the values of that moment; kestamor-spy
  // splits them at the tabs.
  server->info = [&door] {
    return door.call.userName + "\t" + std::to_string(door.browse.cdNumber) + "\t" + door.call.minutesLeftText;
  };
  console = std::make_unique<MonitorConsole>(std::move(console), std::move(server));
  return true;
}

}  // namespace kestamor
