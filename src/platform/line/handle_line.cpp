/*
 * Turns a descriptor number given as text into a line, checking in turn the text, the range, that
 * the descriptor is open and that it is of the kind asked for. Each failed check returns null with
 * its own sentence, and openFdLine does the actual set-up once all have passed.
 */
#include "platform/line/handle_line.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kestamor {
namespace {

std::unique_ptr<Line> fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return nullptr;
}

// The highest descriptor number this process can have.
long highestDescriptor() {
  rlimit limit {};
  // Without a usable limit the bound falls back to 2^20.
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur > 0)
    return static_cast<long>(limit.rlim_cur) - 1;
  return 1L << 20;
}

// What a sysop's odd text shows in the log: control bytes as "?".
std::string printable(std::string_view text) {
  std::string out;
  for (char c : text.substr(0, 40)) out.push_back(static_cast<unsigned char>(c) < 32 || c == 127 ? '?' : c);
  return out;
}

}  // namespace

std::unique_ptr<Line> openHandleLine(std::string_view handle, HandleKind kind, TelnetMode telnet, std::string* error) {
  // Nine digits give at most 999999999, so std::stol cannot throw and the number fits an int; a
  // sign or a space is refused as well.
  if (handle.empty() || handle.size() > 9 || handle.find_first_not_of("0123456789") != std::string_view::npos)
    return fail(error, "the handle \"" + printable(handle) + "\" is no descriptor number");
  long number = std::stol(std::string(handle));
  long highest = highestDescriptor();
  if (number > highest)
    return fail(error, "handle " + std::to_string(number) + " is out of range (0 to " + std::to_string(highest) + ")");
  int fd = static_cast<int>(number);
  std::string name = "handle " + std::to_string(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(error, name + " is not open (" + std::strerror(errno) + ")");

  if (kind == HandleKind::kSocket) {
    if (!S_ISSOCK(st.st_mode)) return fail(error, name + " is not a socket");
    int type = 0;
    socklen_t len = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_STREAM)
      return fail(error, name + " is not a stream socket");
    sockaddr_storage peer {};
    socklen_t peerLen = sizeof peer;
    // A listening or not yet connected stream socket passes the type check and is caught here, as
    // it has no peer.
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0)
      return fail(error, name + " is not a connected socket (" + std::strerror(errno) + ")");
    // kAuto becomes kOn here, so a socket of any address family gets telnet unless it is kOff.
    return openFdLine(fd, fd, telnet == TelnetMode::kOff ? TelnetMode::kOff : TelnetMode::kOn, error);
  }
  if (!::isatty(fd)) return fail(error, name + " is not a terminal");
  return openFdLine(fd, fd, TelnetMode::kOff, error);
}

}  // namespace kestamor
