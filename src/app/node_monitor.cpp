#include "app/node_monitor.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "core/door.h"
#include "core/error_log.h"
#include "platform/monitor/monitor_console.h"

namespace kestamor {

std::string monitorSocketPath(const Door& door, int node) {
  std::string home = door.fs.resolve(door.config.homeDir);
  if (home.empty()) return {};
  return home + "/RUN/NODE" + std::to_string(node) + ".sock";
}

bool attachNodeMonitor(Door& door, std::unique_ptr<Console>& console, std::string* failure) {
  if (door.call.local || console->pollFd() >= 0 || door.config.nodeLine <= 0) return true;
  std::string path = monitorSocketPath(door, door.config.nodeLine);
  if (path.empty()) return true;
  std::string runDir = path.substr(0, path.rfind('/'));
  if (::mkdir(runDir.c_str(), 0700) != 0 && errno != EEXIST) {
    logError(door, "Monitor socket not opened: " + runDir + ": " + std::strerror(errno));
    return true;
  }
  MonitorServer::OpenFailure why;
  auto server = MonitorServer::open(path, &why);
  if (!server) {
    if (why.busy) {
      std::string text = "Node " + std::to_string(door.config.nodeLine) + " is in use by another door";
      if (why.busyPid > 0) text += " (process " + std::to_string(why.busyPid) + ")";
      if (failure) *failure = text;
      logError(door, text);
      return false;
    }
    logError(door, "Monitor socket " + path + " not opened: " + why.why);
    return true;
  }
  server->info = [&door] {
    return door.call.userName + "\t" + std::to_string(door.browse.cdNumber) + "\t" + door.call.minutesLeftText;
  };
  console = std::make_unique<MonitorConsole>(std::move(console), std::move(server));
  return true;
}

}  // namespace kestamor
