#include "core/node_claim.h"

#include "core/door.h"
#include "core/error_log.h"
#include "core/exit.h"
#include "platform/fs/linux_files.h"
#include "platform/os/node_lock.h"

namespace kestamor {

std::string claimNode(Door& door, std::string* failure) {
  const int node = door.config.nodeLine;
  if (door.config.localRequested || node <= 0) return {};
  std::string home = door.fs.resolve(door.config.homeDir);
  if (home.empty()) return {};
  // Whoever else may write in RUN could hold the node's lock file in the
  // door's place: such a RUN guards nothing, as for the monitor's socket.
  const std::string runDir = home + "/RUN";
  if (std::string why; makePrivateDirectory(runDir, &why) != 0)
    return "Node " + std::to_string(node) + " is not guarded against a second door: " + runDir + ": " + why;
  NodeLock::Outcome got = NodeLock::take(runDir + "/NODE" + std::to_string(node) + ".lock", kNodeTakeOverWaitMs);
  if (got.lock) {
    door.nodeLock = std::move(got.lock);
    if (got.endedPid == 0) return {};
    return "Node " + std::to_string(node) + ": the door of an earlier call (process " + std::to_string(got.endedPid) +
           ") was still running on it; it was hung up";
  }
  if (!got.busy) return "Node " + std::to_string(node) + " is not guarded against a second door: " + got.error;
  std::string text = "Node " + std::to_string(node) + " is in use by another door";
  if (got.busyPid > 0) text += " (process " + std::to_string(got.busyPid) + ")";
  text += ", which did not end when told to hang up";
  door.term.localClear();
  door.term.localWrite(text, true);
  logError(door, text);
  if (failure) *failure = text;
  exitSequence(door);
  return {};
}

}  // namespace kestamor
