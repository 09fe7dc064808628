#include "platform/os/device_identity.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

namespace kestamor {
namespace {

// What a descriptor reaches: a terminal by the device it really is, another
// device by its number, anything else (a socket, a pipe, a file) by its file.
struct Identity {
  // none: a descriptor that is not open reaches nothing at all.
  enum class Kind { none, terminal, device, file } kind = Kind::file;
  unsigned major = 0, minor = 0;  // terminal and device
  dev_t dev = 0;                  // file
  ino_t ino = 0;
  bool operator==(const Identity&) const = default;
};

// The kernel's 32-bit form of a device number (TIOCGDEV, /proc/self/stat).
Identity terminalNumbered(unsigned encoded) {
  Identity id;
  id.kind = Identity::Kind::terminal;
  id.major = (encoded & 0xfff00u) >> 8;
  id.minor = (encoded & 0xffu) | ((encoded >> 12) & 0xfff00u);
  return id;
}

// /dev/tty, /dev/console and /dev/tty0 stand for another terminal; their own
// numbers say nothing about which.
bool indirect(unsigned major, unsigned minor) { return (major == 5 && minor <= 1) || (major == 4 && minor == 0); }

std::optional<Identity> identityOf(int fd) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    if (fd < 0 || errno == EBADF) return Identity{Identity::Kind::none};
    return std::nullopt;
  }
  if (S_ISCHR(st.st_mode) && ::isatty(fd)) {
    unsigned encoded = 0;
    if (::ioctl(fd, TIOCGDEV, &encoded) == 0) return terminalNumbered(encoded);
    Identity id;
    id.kind = Identity::Kind::terminal;
    id.major = ::major(st.st_rdev);
    id.minor = ::minor(st.st_rdev);
    if (indirect(id.major, id.minor)) return std::nullopt;
    return id;
  }
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
    // Another device: the same device however it was opened.
    Identity id;
    id.kind = Identity::Kind::device;
    id.major = ::major(st.st_rdev);
    id.minor = ::minor(st.st_rdev);
    return id;
  }
  Identity id;
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  return id;
}

// The controlling terminal, from the kernel's record of this process:
// nothing when there is none; nullopt when the record cannot be read.
std::optional<std::optional<Identity>> controllingTerminal() {
  std::ifstream in("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The program's name (in parentheses) may hold blanks: the fields are
  // counted from the last ")".
  std::size_t close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(text.substr(close + 1));
  std::string state;
  long long ppid = 0, pgrp = 0, session = 0, ttyNr = 0;
  if (!(rest >> state >> ppid >> pgrp >> session >> ttyNr)) return std::nullopt;
  if (ttyNr == 0) return std::optional<Identity>{};
  return std::optional<Identity>{terminalNumbered(static_cast<unsigned>(ttyNr))};
}

}  // namespace

SameDevice sameDevice(int a, int b) {
  std::optional<Identity> x = identityOf(a), y = identityOf(b);
  if (!x || !y) return SameDevice::unsure;
  if (x->kind == Identity::Kind::none || y->kind == Identity::Kind::none) return SameDevice::no;
  return *x == *y ? SameDevice::yes : SameDevice::no;
}

SameDevice isControllingTerminal(int fd) {
  std::optional<Identity> x = identityOf(fd);
  if (!x) return SameDevice::unsure;
  if (x->kind != Identity::Kind::terminal) return SameDevice::no;  // only a terminal can be one
  std::optional<std::optional<Identity>> ctty = controllingTerminal();
  if (!ctty) return SameDevice::unsure;
  if (!*ctty) return SameDevice::no;
  return **ctty == *x ? SameDevice::yes : SameDevice::no;
}

bool certainlyNotTheLine(std::span<const int> terminalFds, std::span<const int> lineFds, std::string* why) {
  auto refuse = [why](SameDevice answer, const char* what) {
    if (why) *why = std::string(answer == SameDevice::yes ? "the caller's line is " : "the caller's line may be ") + what;
    return false;
  };
  for (int line : lineFds) {
    if (line < 0) continue;
    if (SameDevice c = isControllingTerminal(line); c != SameDevice::no) return refuse(c, "the controlling terminal");
    for (int terminal : terminalFds) {
      if (terminal < 0) continue;
      if (SameDevice s = sameDevice(terminal, line); s != SameDevice::no) return refuse(s, "the console's terminal");
    }
  }
  return true;
}

bool isTerminal(int fd) { return ::isatty(fd) == 1; }

bool terminalOutputFor(int in, int* out, std::string* why) {
  if (in < 0 || ::isatty(in) == 0) {
    *why = "the console is not a terminal";
    return false;
  }
  int flags = ::fcntl(in, F_GETFL);
  if (flags >= 0 && (flags & O_ACCMODE) == O_RDWR) {
    *out = in;
  } else if (::isatty(STDOUT_FILENO) != 0 && sameDevice(in, STDOUT_FILENO) == SameDevice::yes) {
    *out = STDOUT_FILENO;
  } else {
    *why = "the console cannot be written to";
    return false;
  }
  return true;
}

void writeToTerminal(int fd, std::string_view text) {
  [[maybe_unused]] ssize_t n = ::write(fd, text.data(), text.size());
}

}  // namespace kestamor
