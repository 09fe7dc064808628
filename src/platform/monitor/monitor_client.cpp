#include "platform/monitor/monitor_client.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kestamor {

int MonitorClient::connect(const std::string& path, std::unique_ptr<MonitorClient>* client, std::string* why) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return ENAMETOOLONG;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    int err = errno;
    ::close(fd);
    return err;
  }
  // The door runs as the user whose RUN folder and 0600 socket these are;
  // the sysop watches it as that user. Another user's process at the other
  // end (root's included: no door needs it) is someone else's socket.
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
    int err = errno;
    ::close(fd);
    *why = std::string("the serving process cannot be told: ") + std::strerror(err);
    return EPERM;
  }
  if (cred.uid != ::geteuid()) {
    ::close(fd);
    *why = "it is served by user " + std::to_string(cred.uid) + " (process " + std::to_string(cred.pid) +
           "), not by this user " + std::to_string(::geteuid()) + ": it is not this user's door";
    return EPERM;
  }
  client->reset(new MonitorClient(fd));
  return 0;
}

MonitorClient::~MonitorClient() { ::close(fd_); }

bool MonitorClient::send(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool MonitorClient::receive(std::string* in) {
  char buf[8192];
  ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
  if (n > 0) in->append(buf, static_cast<std::size_t>(n));
  return n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR));
}

}  // namespace kestamor
