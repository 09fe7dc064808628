#include "platform/line/tty_mode.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace kestamor {

bool isSerialPort(int fd) {
  int bits = 0;
  return ::ioctl(fd, TIOCMGET, &bits) == 0;
}

bool makeLineRaw(int fd, bool rtsCts, termios* saved) {
  termios t {};
  if (::tcgetattr(fd, &t) != 0) return false;
  if (saved) *saved = t;
  t.c_iflag &= static_cast<tcflag_t>(
      ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK | IMAXBEL | IUCLC));
  t.c_oflag &= static_cast<tcflag_t>(~OPOST);
  t.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN));
  t.c_cflag |= CREAD;
  if (rtsCts) t.c_cflag |= CRTSCTS;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  while (::tcsetattr(fd, TCSANOW, &t) != 0)
    if (errno != EINTR) return false;
  return true;
}

}  // namespace kestamor
