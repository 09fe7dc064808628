#include "platform/monitor/monitor_server.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kestamor {
namespace {

constexpr std::size_t kMaxKeysWaiting = 64;

bool fillAddress(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

std::string errnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Whether a door answers on the socket at path: 1 yes, 0 nobody (a socket
// left by a door that ended), -1 cannot tell (*why says why).
int doorAnswers(const sockaddr_un& address, std::string* why, pid_t* pid) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *why = errnoText("socket");
    return -1;
  }
  int result = 0;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    result = 1;
    ucred cred{};
    socklen_t len = sizeof cred;
    if (pid && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0) *pid = cred.pid;
  } else if (errno != ECONNREFUSED) {
    result = -1;
    *why = errnoText("cannot reach the socket there");
  }
  ::close(fd);
  return result;
}

}  // namespace

std::unique_ptr<MonitorServer> MonitorServer::open(const std::string& path, OpenFailure* failure) {
  OpenFailure ignored;
  if (!failure) failure = &ignored;
  std::string* why = &failure->why;
  const char* kBusy = "another door is running on this node";
  sockaddr_un address{};
  if (!fillAddress(path, address)) {
    *why = "the path is too long for a socket";
    return nullptr;
  }
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      *why = "something that is not a socket is in the way (left as it is)";
      return nullptr;
    }
    int answers = doorAnswers(address, why, &failure->busyPid);
    if (answers != 0) {
      if (answers > 0) {
        *why = kBusy;
        failure->busy = true;
      }
      return nullptr;
    }
    ::unlink(path.c_str());  // the socket of a door that has ended
  }
  int listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listenFd < 0) {
    *why = errnoText("socket");
    return nullptr;
  }
  // Only the door's own user may connect: the socket is made 0600 from the
  // start (no moment with wider rights), and the peer is checked as well.
  mode_t old = ::umask(0177);
  int bound = ::bind(listenFd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  int bindErr = errno;
  ::umask(old);
  if (bound != 0) {
    ::close(listenFd);
    errno = bindErr;
    failure->busy = bindErr == EADDRINUSE;
    *why = failure->busy ? kBusy : errnoText("bind");
    return nullptr;
  }
  int epollFd = ::epoll_create1(EPOLL_CLOEXEC);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.ptr = nullptr;
  if (::listen(listenFd, 8) != 0 || epollFd < 0 || ::epoll_ctl(epollFd, EPOLL_CTL_ADD, listenFd, &ev) != 0) {
    *why = errnoText("listen");
    ::unlink(path.c_str());
    ::close(listenFd);
    if (epollFd >= 0) ::close(epollFd);
    return nullptr;
  }
  std::unique_ptr<MonitorServer> server(new MonitorServer(path, listenFd, epollFd));
  if (::lstat(path.c_str(), &st) == 0) {
    server->socketDev_ = st.st_dev;
    server->socketIno_ = st.st_ino;
  }
  return server;
}

MonitorServer::MonitorServer(std::string path, int listenFd, int epollFd)
    : path_(std::move(path)), listenFd_(listenFd), epollFd_(epollFd) {}

MonitorServer::~MonitorServer() {
  for (auto& c : clients_) ::close(c->fd);
  ::close(listenFd_);
  ::close(epollFd_);
  // The socket goes with the door, unless another has taken its place.
  struct stat st {};
  if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == socketDev_ && st.st_ino == socketIno_)
    ::unlink(path_.c_str());
}

void MonitorServer::service() {
  epoll_event events[16];
  int n = ::epoll_wait(epollFd_, events, 16, 0);
  bool listening = false;
  for (int i = 0; i < n; ++i) {
    if (events[i].data.ptr == nullptr) {
      listening = true;
      continue;
    }
    auto* client = static_cast<Client*>(events[i].data.ptr);
    if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR | EPOLLRDHUP))
      readFrom(*client, !clients_.empty() && clients_.front().get() == client);
    if (events[i].events & EPOLLOUT) flush(*client);
  }
  if (listening) accept();
  sweep();
}

void MonitorServer::accept() {
  for (;;) {
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;  // EAGAIN: no more waiting (other errors: try at the next wake)
    ucred cred{};
    socklen_t len = sizeof cred;
    bool allowed = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 &&
                   (cred.uid == ::geteuid() || cred.uid == 0);
    if (!allowed || clients_.size() >= kMaxMonitors) {
      ::close(fd);
      continue;
    }
    auto client = std::make_unique<Client>();
    client->fd = fd;
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP;
    ev.data.ptr = client.get();
    if (::epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &ev) != 0) {
      ::close(fd);
      continue;
    }
    // The first monitor of a quiet door starts from the screen as it is.
    if (clients_.empty() && latest_) sent_ = *latest_;
    clients_.push_back(std::move(client));
    Client& c = *clients_.back();
    queue(c, monitor::frame(monitor::kInfo, info()));
    queue(c, monitor::screenFrame(sent_));
    queue(c, monitor::frame(monitor::kTyping, clients_.size() == 1 ? "\1" : std::string(1, '\0')));
  }
}

void MonitorServer::readFrom(Client& client, bool typist) {
  if (client.dead) return;
  char buf[512];
  for (;;) {
    ssize_t got = ::recv(client.fd, buf, sizeof buf, MSG_DONTWAIT);
    if (got > 0) {
      client.in.feed(std::string_view(buf, static_cast<std::size_t>(got)));
      continue;
    }
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (got < 0 && errno == EINTR) continue;
    client.dead = true;  // hung up
    return;
  }
  while (auto f = client.in.next()) {
    // Keys, and nothing but keys.
    if (f->type != monitor::kKey || !monitor::validKey(f->payload)) {
      client.dead = true;
      return;
    }
    if (typist && keys_.size() < kMaxKeysWaiting) keys_.push_back(std::move(f->payload));
  }
  if (client.in.pending() > monitor::kHeader + 2) client.dead = true;  // no key frame is that long
}

void MonitorServer::publish(const ScreenModel& screen) {
  latest_ = &screen;
  if (clients_.empty()) return;
  std::string bytes = monitor::changesFrame(sent_, screen);
  if (bytes.empty()) return;
  sent_ = screen;
  for (auto& c : clients_) queue(*c, bytes);
  sweep();
}

void MonitorServer::queue(Client& client, const std::string& bytes) {
  if (client.dead) return;
  if (client.out.size() + bytes.size() > kMaxQueued) {
    client.dead = true;  // it has stopped reading: the door does not wait for it
    return;
  }
  client.out += bytes;
  flush(client);
}

void MonitorServer::flush(Client& client) {
  while (!client.dead && !client.out.empty()) {
    ssize_t n = ::send(client.fd, client.out.data(), client.out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      client.out.erase(0, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    client.dead = true;
    return;
  }
  if (!client.dead) watch(client, !client.out.empty());
}

void MonitorServer::watch(Client& client, bool wantWrite) {
  if (client.writable == wantWrite) return;
  epoll_event ev{};
  ev.events = EPOLLIN | EPOLLRDHUP | (wantWrite ? EPOLLOUT : 0u);
  ev.data.ptr = &client;
  if (::epoll_ctl(epollFd_, EPOLL_CTL_MOD, client.fd, &ev) == 0) client.writable = wantWrite;
}

void MonitorServer::sweep() {
  Client* typist = clients_.empty() ? nullptr : clients_.front().get();
  bool removed = false;
  for (std::size_t i = 0; i < clients_.size();) {
    if (!clients_[i]->dead) {
      ++i;
      continue;
    }
    ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, clients_[i]->fd, nullptr);
    ::close(clients_[i]->fd);
    clients_.erase(clients_.begin() + static_cast<std::ptrdiff_t>(i));
    removed = true;
  }
  if (removed && !clients_.empty() && clients_.front().get() != typist) tellTypist();
}

void MonitorServer::tellTypist() {
  Client& next = *clients_.front();
  queue(next, monitor::frame(monitor::kTyping, "\1"));
  if (next.dead) sweep();
}

std::string MonitorServer::takeKey() {
  if (keys_.empty()) return {};
  std::string key = std::move(keys_.front());
  keys_.pop_front();
  return key;
}

}  // namespace kestamor
