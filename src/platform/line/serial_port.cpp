/*
 * Opens the caller's line from a port number, a device path or a pair of inherited descriptors.
 * openPort picks the source and ends in openNullLine, openTtyLine or openStdioLine, the last being
 * openFdLine on descriptors 0 and 1. The tty and descriptor paths fill an FdLineSetup, with
 * takeTty recording the old terminal settings in it, and hand it to an FdLine, which from then on
 * owns the descriptors and restores the settings. Until that hand-over, each error path must close
 * and restore by itself.
 */
#include "platform/line/serial_port.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/line/fd_line.h"
#include "platform/line/null_line.h"
#include "platform/line/tty_mode.h"

namespace kestamor {
namespace {

std::unique_ptr<Line> failWith(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return nullptr;
}

std::string why(int err) { return std::strerror(err); }

bool isTcpSocket(int fd) {
  int domain = 0, type = 0;
  socklen_t len = sizeof domain;
  if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &len) != 0) return false;
  // getsockopt writes the length back, so it is set afresh for the second call.
  len = sizeof type;
  if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0) return false;
  return (domain == AF_INET || domain == AF_INET6) && type == SOCK_STREAM;
}

// A descriptor of our own for an inherited one. A tty or pipe is opened anew
// (a description of our own, so it can be non-blocking without changing the
// board's); anything else is duplicated and read only when poll says so.
int ownCopy(int fd, const struct stat& st, int accessMode, bool* nonBlocking) {
  *nonBlocking = false;
  if (S_ISFIFO(st.st_mode) || (S_ISCHR(st.st_mode) && ::isatty(fd))) {
    std::string proc = "/proc/self/fd/" + std::to_string(fd);
    // O_NONBLOCK belongs to the open file description, which a duplicate would share with the
    // board; opening through /proc makes a separate one.
    int mine = ::open(proc.c_str(), accessMode | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (mine >= 0) {
      *nonBlocking = true;
      return mine;
    }
  }
  // Also reached when the reopening failed; nonBlocking is then still false, so FdLine polls
  // before each read or write. The lowest number allowed is 3, which keeps the copy off the
  // standard descriptors.
  return ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
}

// Sets a tty raw for the line and remembers how it was.
bool takeTty(int fd, FdLineSetup& setup, std::string* error) {
  bool serial = isSerialPort(fd);
  termios saved {};
  if (!makeLineRaw(fd, serial, &saved)) {
    if (error) *error = "cannot set the line raw: " + why(errno);
    return false;
  }
  setup.restore.push_back({fd, saved});
  // The first terminal taken supplies the carrier and drain descriptor. openFdLine takes the input
  // first, so a second terminal for output only adds its settings to restore.
  if (setup.ttyFd < 0) {
    setup.ttyFd = fd;
    // CLOCAL is read from the settings as found: when it was set, the port ignores its modem lines
    // and DCD says nothing about the caller.
    setup.carrierFromDcd = serial && (saved.c_cflag & CLOCAL) == 0;
    setup.serialPort = serial;
  }
  return true;
}

}  // namespace

// Maps the usual I/O addresses of the first four serial ports to their numbers, so 0x2F8 gives 2;
// other values, such as 5, pass through unchanged.
int portNumberFor(int port) {
  switch (port) {
    case 0x3F8: return 1;
    case 0x2F8: return 2;
    case 0x3E8: return 3;
    case 0x2E8: return 4;
    default: return port;
  }
}

std::unique_ptr<Line> openNullLine() { return std::make_unique<NullLine>(); }

std::unique_ptr<Line> openTtyLine(const std::string& device, std::string* error) {
  // Without O_NONBLOCK, opening a serial port can wait until the modem raises carrier.
  int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return failWith(error, "cannot open " + device + ": " + why(errno));
  FdLineSetup setup;
  setup.readFd = setup.writeFd = fd;
  if (::isatty(fd) && !takeTty(fd, setup, error)) {
    ::close(fd);
    if (error) *error = device + ": " + *error;
    return nullptr;
  }
  // A child program (the external Zmodem) gets a blocking description of
  // its own: ours is non-blocking.
  int child = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  // The line works without this second descriptor; childIn and childOut then stay -1.
  if (child >= 0) {
    int flags = ::fcntl(child, F_GETFL);
    // Cleared only after the open, which could otherwise wait for carrier too.
    if (flags >= 0) ::fcntl(child, F_SETFL, flags & ~O_NONBLOCK);
    setup.childIn = setup.childOut = child;
    setup.ownChildFds = true;
  }
  return std::make_unique<FdLine>(std::move(setup));
}

std::unique_ptr<Line> openFdLine(int inFd, int outFd, TelnetMode telnet, std::string* error) {
  struct stat inSt {}, outSt {};
  if (::fstat(inFd, &inSt) != 0) return failWith(error, "the line's input is not open: " + why(errno));
  if (::fstat(outFd, &outSt) != 0) return failWith(error, "the line's output is not open: " + why(errno));

  FdLineSetup setup;
  // A child gets the inherited descriptors themselves. ownChildFds stays false, so closePort
  // leaves them open.
  setup.childIn = inFd;
  setup.childOut = outFd;
  setup.readSocket = S_ISSOCK(inSt.st_mode);
  setup.writeSocket = S_ISSOCK(outSt.st_mode);
  // With kAuto only a TCP socket speaks telnet; a pipe, a terminal or a Unix-domain socket passes
  // its bytes unchanged.
  setup.telnet = telnet == TelnetMode::kOn || (telnet == TelnetMode::kAuto && setup.readSocket && isTcpSocket(inFd));

  if (setup.readSocket) {
    setup.readFd = ::fcntl(inFd, F_DUPFD_CLOEXEC, 3);
  } else {
    setup.readFd = ownCopy(inFd, inSt, O_RDONLY, &setup.readNonBlocking);
  }
  if (setup.readFd < 0) return failWith(error, "cannot use the line's input: " + why(errno));
  if (setup.writeSocket) {
    setup.writeFd = ::fcntl(outFd, F_DUPFD_CLOEXEC, 3);
  } else {
    setup.writeFd = ownCopy(outFd, outSt, O_WRONLY, &setup.writeNonBlocking);
  }
  if (setup.writeFd < 0) {
    // Saved first because close may change errno.
    int e = errno;
    ::close(setup.readFd);
    return failWith(error, "cannot use the line's output: " + why(e));
  }

  bool ok = true;
  if (::isatty(setup.readFd)) ok = takeTty(setup.readFd, setup, error);
  // An output on another terminal than the input needs its output raw too.
  if (ok && ::isatty(setup.writeFd) && !(::isatty(setup.readFd) && inSt.st_rdev == outSt.st_rdev))
    ok = takeTty(setup.writeFd, setup, error);
  if (!ok) {
    // No FdLine exists yet to do this, and the settings must go back while the descriptors are
    // still open.
    for (const FdLineSetup::Saved& saved : setup.restore) ::tcsetattr(saved.fd, TCSANOW, &saved.settings);
    ::close(setup.readFd);
    ::close(setup.writeFd);
    return nullptr;
  }
  return std::make_unique<FdLine>(std::move(setup));
}

std::unique_ptr<Line> openStdioLine(std::string* error, TelnetMode telnet) {
  return openFdLine(STDIN_FILENO, STDOUT_FILENO, telnet, error);
}

// Port 0x2F8 becomes number 2, so dosdevices/com2 is looked for, then COM2, and without either
// /dev/ttyS1 is opened. The fallback covers numbers 1 to 4; port 5 without a link is an error.
std::unique_ptr<Line> openPort(const DosFs& fs, int port, int, bool, std::string* error, TelnetMode stdioTelnet) {
  if (port == 0) return openNullLine();
  int number = portNumberFor(port);
  if (number <= 0) return failWith(error, "port " + std::to_string(port) + " is no serial port");
  std::string link;
  for (const char* prefix : {"com", "COM"}) {
    std::string candidate = fs.startDir() + "/dosdevices/" + prefix + std::to_string(number);
    struct stat st {};
    // lstat finds a link even when its target is missing, so the error then names that link
    // instead of falling back to another device.
    if (::lstat(candidate.c_str(), &st) == 0) {
      link = candidate;
      break;
    }
  }
  if (link.empty()) {
    if (number > 4)
      return failWith(error, "port " + std::to_string(port) + " has no device (no link dosdevices/com" +
                                 std::to_string(number) + ")");
    return openTtyLine("/dev/ttyS" + std::to_string(number - 1), error);
  }
  char target[4096];
  ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  // Only the link's own text is compared, so a link reaching standard input through another link
  // is opened as a device. readlink adds no terminator, hence the length n.
  if (n > 0) {
    std::string to(target, static_cast<std::size_t>(n));
    if (to == "/dev/stdin" || to == "/dev/fd/0" || to == "/proc/self/fd/0") return openStdioLine(error, stdioTelnet);
  }
  return openTtyLine(link, error);
}

}  // namespace kestamor
