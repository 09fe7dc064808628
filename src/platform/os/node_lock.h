#pragma once
// One door per node: the node's lock file (HOME/RUN/NODEn.lock), write-locked
// by the door that runs on the node for as long as it runs. A board starts a
// door for a node only when it holds the node free, so a door still holding
// it belongs to a call the board has ended (its caller gone, its hang-up
// missed): the new door tells that one to hang up, waits for it to end, and
// takes the node.
#include <sys/types.h>

#include <memory>
#include <string>

namespace kestamor {

class NodeLock {
 public:
  struct Outcome {
    std::unique_ptr<NodeLock> lock;  // null: the node was not taken
    pid_t endedPid = 0;  // the older door that held the node and was ended
    bool busy = false;   // an older door holds the node still
    pid_t busyPid = 0;   // that door's process, when known
    std::string error;   // why the lock file could not be used (not busy)
  };
  // Takes the lock at path (its folder made, mode 0700, if missing). An
  // older holder is sent SIGHUP and waited for up to waitMs (in poll on its
  // process, never spinning); one that has not ended by then keeps the node.
  static Outcome take(const std::string& path, int waitMs);
  ~NodeLock();
  NodeLock(const NodeLock&) = delete;
  NodeLock& operator=(const NodeLock&) = delete;

 private:
  explicit NodeLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace kestamor
