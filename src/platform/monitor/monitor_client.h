#pragma once
// The sysop's end of a node's monitor socket (kestamor-spy). Whoever is at
// the other end is trusted with nothing until the kernel has said who it is:
// only a door of the monitor's own user is shown or sent anything, so a
// socket someone else put in the door's place gets no keys and shows no
// screens.
#include <memory>
#include <string>

namespace kestamor {

class MonitorClient {
 public:
  // Connects to the socket at path. 0 with *client set, or the errno: EPERM
  // (with *why) when the process serving it is not of this program's user.
  static int connect(const std::string& path, std::unique_ptr<MonitorClient>* client, std::string* why);
  ~MonitorClient();
  MonitorClient(const MonitorClient&) = delete;
  MonitorClient& operator=(const MonitorClient&) = delete;

  // For waiting: readable when bytes came or the door hung up.
  int pollFd() const { return fd_; }
  // Sends all of bytes; false when the door has gone.
  bool send(const std::string& bytes);
  // What has come, without waiting: bytes appended to *in and true, or false
  // when the door has hung up (nothing yet is true with nothing appended).
  bool receive(std::string* in);

 private:
  explicit MonitorClient(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace kestamor
