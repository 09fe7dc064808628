// The caller's line as the door reads it: FdLine on a real socket pair, the
// caller's bytes arriving in any pieces between the door's reads, with and
// without the telnet layer, the door transmitting in between. What the door
// reads is exactly what the caller sent (after telnet decoding, done here in
// one go for reference), in order, however the pieces fell; the buffer never
// holds more than its bound; and once the caller hangs up and every byte is
// read, the line says the carrier is gone.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_support.h"
#include "platform/line/fd_line.h"
#include "platform/line/telnet_filter.h"

namespace {

// Reads whatever the door sent to the caller, so the door's transmit never
// finds the socket full.
void drainPeer(int fd, std::string& out) {
  char buf[4096];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0;) out.append(buf, static_cast<std::size_t>(n));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kestamor::fuzz::require;
  FuzzedDataProvider in(data, size);
  bool telnet = in.ConsumeBool();
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
  int peer = fds[1];
  ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
  ::fcntl(peer, F_SETFL, O_NONBLOCK);
  kestamor::FdLineSetup setup;
  setup.readFd = fds[0];
  setup.writeFd = ::dup(fds[0]);
  setup.readSocket = setup.writeSocket = true;
  setup.telnet = telnet;
  kestamor::FdLine line(setup);
  line.setCarrierWatch(2);

  std::string sent, read, toCaller;
  while (in.remaining_bytes() > 0) {
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
      case 0: {  // the caller types a piece
        std::string piece = in.ConsumeRandomLengthString(512);
        ssize_t n = ::send(peer, piece.data(), piece.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) sent.append(piece, 0, static_cast<std::size_t>(n));
        break;
      }
      case 1: {  // the door reads some bytes
        int want = in.ConsumeIntegralInRange<int>(1, 300);
        for (int i = 0; i < want && line.charsWaiting() != 0; ++i) read.push_back(static_cast<char>(line.readChar()));
        break;
      }
      case 2: {  // the door sends
        line.transmit(in.ConsumeRandomLengthString(256));
        drainPeer(peer, toCaller);
        break;
      }
      case 3:
        require(line.charsWaiting() >= 0, "a count is never negative");
        require(!line.carrierLost(), "the carrier stays while the caller is there");
        break;
    }
    drainPeer(peer, toCaller);
  }
  // Everything the caller sent is in the socket by now: the door reads it
  // all while the caller is still there.
  for (int guard = 0; guard < 1 << 20 && line.charsWaiting() != 0; ++guard)
    read.push_back(static_cast<char>(line.readChar()));

  std::string expected;
  if (telnet) {
    kestamor::TelnetDecoder reference;
    reference.decode(sent, expected);
  } else {
    expected = sent;
  }
  require(read == expected, "the door reads what the caller sent, in order");
  require(line.charsWaiting() == 0 && line.readChar() == 0, "nothing is read after the last byte");
  ::close(peer);  // the caller hangs up
  require(line.charsWaiting() == 0, "nothing arrives after the hang-up");
  require(line.carrierLost(), "a caller who hung up is gone");
  line.closePort();
  return 0;
}
