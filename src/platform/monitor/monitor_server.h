#pragma once
// The node's socket for the sysop's monitor (kestamor-spy): a door that has
// no console of its own serves its local screen here and takes the local keys
// from here. With no monitor attached it costs nothing: the listening socket
// waits in the door's poll like the keyboard would.
#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/monitor/monitor_protocol.h"
#include "platform/console/screen_model.h"

namespace kestamor {

class MonitorServer {
 public:
  // A monitor that does not read what it is sent is dropped once this much
  // waits for it: it never holds the door up.
  static constexpr std::size_t kMaxQueued = 256 * 1024;
  static constexpr std::size_t kMaxMonitors = 8;

  struct OpenFailure {
    std::string why;
    bool busy = false;    // a running door answers on the socket
    pid_t busyPid = 0;    // that door's process, when known
  };
  // Listens on path (mode 0600). A socket left there by a door that has
  // ended is replaced; one that a running door answers on is not.
  static std::unique_ptr<MonitorServer> open(const std::string& path, OpenFailure* failure);
  ~MonitorServer();
  MonitorServer(const MonitorServer&) = delete;
  MonitorServer& operator=(const MonitorServer&) = delete;

  // One descriptor for the listening socket and every monitor (an epoll
  // set): readable when there is something for service() to do.
  int pollFd() const { return epollFd_; }
  // Takes in new monitors, their keys and their hang-ups, and sends what
  // waits; never blocks.
  void service();
  // The local screen as it is now: a new monitor gets it whole, the others
  // the cells that changed since the last call.
  void publish(const ScreenModel& screen);
  // What a new monitor is told of the call (caller, CD, minutes left).
  std::function<std::string()> info = [] { return std::string("\t\t"); };

  bool hasKey() const { return !keys_.empty(); }
  std::string takeKey();
  std::size_t monitorCount() const { return clients_.size(); }
  const std::string& path() const { return path_; }

 private:
  struct Client {
    int fd = -1;
    monitor::FrameReader in;
    std::string out;
    bool writable = false;  // EPOLLOUT is being watched
    bool dead = false;      // hung up, misbehaved or too far behind
  };
  MonitorServer(std::string path, int listenFd, int epollFd);
  void accept();
  void readFrom(Client& client, bool typist);
  void queue(Client& client, const std::string& bytes);
  void flush(Client& client);
  void sweep();
  void watch(Client& client, bool wantWrite);
  void tellTypist();

  std::string path_;
  int listenFd_;
  int epollFd_;
  dev_t socketDev_ = 0;
  ino_t socketIno_ = 0;
  std::vector<std::unique_ptr<Client>> clients_;  // the first one types
  std::deque<std::string> keys_;
  const ScreenModel* latest_ = nullptr;  // the door's own model, last published
  ScreenModel sent_;                     // what the monitors show now
};

}  // namespace kestamor
