#include "platform/line/tcp_connect.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/line/fd_line.h"

namespace kestamor {
namespace {

std::unique_ptr<Line> fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return nullptr;
}

std::string printable(std::string_view text) {
  std::string out;
  for (char c : text.substr(0, 60)) out.push_back(static_cast<unsigned char>(c) < 32 || c == 127 ? '?' : c);
  return out;
}

// One connection attempt to one address; the socket (blocking again) or -1
// with errno set.
int connectOne(const addrinfo& ai, int timeoutMs) {
  int fd = ::socket(ai.ai_family, ai.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai.ai_protocol);
  if (fd < 0) return -1;
  int rc = ::connect(fd, ai.ai_addr, ai.ai_addrlen);
  if (rc != 0 && errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    do rc = ::poll(&p, 1, timeoutMs);
    while (rc < 0 && errno == EINTR);
    int soError = 0;
    socklen_t len = sizeof soError;
    if (rc == 0) {
      soError = ETIMEDOUT;
    } else if (rc < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0) {
      soError = errno;
    }
    rc = soError == 0 ? 0 : -1;
    errno = soError;
  }
  if (rc != 0) {
    int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  // A child program (the external Zmodem) takes the socket as it is: blocking.
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

}  // namespace

bool splitHostPort(std::string_view text, std::string* host, std::string* port, std::string* error) {
  std::size_t colon;
  if (!text.empty() && text[0] == '[') {
    std::size_t close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') colon = std::string_view::npos;
    else colon = close + 1;
    if (colon != std::string_view::npos) *host = std::string(text.substr(1, close - 1));
  } else {
    colon = text.rfind(':');
    if (colon != std::string_view::npos && text.find(':') != colon) colon = std::string_view::npos;  // a bare IPv6 address
    if (colon != std::string_view::npos) *host = std::string(text.substr(0, colon));
  }
  std::string_view digits = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
  bool portOk = !digits.empty() && digits.size() <= 5 && digits.find_first_not_of("0123456789") == std::string_view::npos;
  long number = portOk ? std::stol(std::string(digits)) : 0;
  if (colon == std::string_view::npos || host->empty() || !portOk || number < 1 || number > 65535) {
    if (error) *error = "\"" + printable(text) + "\" is no HOST:PORT (a port 1 to 65535)";
    return false;
  }
  *port = std::to_string(number);
  return true;
}

std::unique_ptr<Line> connectTcpLine(std::string_view text, bool telnet, int timeoutMs, std::string* error) {
  std::string host, port;
  if (!splitHostPort(text, &host, &port, error)) return nullptr;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0)
    return fail(error, "host \"" + printable(host) + "\" is not known (" + ::gai_strerror(rc) + ")");
  int fd = -1;
  int err = 0;
  for (addrinfo* ai = found; ai != nullptr && fd < 0; ai = ai->ai_next) {
    fd = connectOne(*ai, timeoutMs);
    if (fd < 0) err = errno;
  }
  ::freeaddrinfo(found);
  if (fd < 0) {
    std::string where = printable(text);
    if (err == ECONNREFUSED) return fail(error, "nothing listens at " + where + " (" + std::strerror(err) + ")");
    return fail(error, "cannot connect to " + where + ": " + std::strerror(err));
  }
  FdLineSetup setup;
  setup.readFd = setup.writeFd = fd;  // owned: closed at closePort
  setup.readSocket = setup.writeSocket = true;
  setup.telnet = telnet;
  setup.childIn = setup.childOut = fd;
  return std::make_unique<FdLine>(std::move(setup));
}

}  // namespace kestamor
