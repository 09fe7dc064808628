// A modem line between two programs, for measuring senders.
//
//   line_sim [--bps N] [--delay MS] [--drop N] [--watch DIR] -- SENDER... -- RECEIVER...
//
// The sender runs with its standard input and output on a pty (as a door
// sees its caller's line), the receiver on a socket. Between them the bytes
// travel at N bits per second (10 bits a byte; 0: as fast as they come), each
// way delayed by MS milliseconds; --drop N loses every Nth byte on its way to
// the receiver. --watch DIR notes when the receiver closes a file it wrote
// there. At the end a line of key=value figures goes to standard output:
// wall seconds to the receiver's exit and to the last file closed, bytes
// each way, bytes dropped, the sender's and the receiver's exit codes and the
// sender's user and system CPU seconds. --mark N also gives the seconds
// from the first byte the receiver got to the moment it had got N bytes
// (the data phase of a transfer whose blocks take N bytes on the wire).
//
// RECEIVER may be "@ymodem-g": a built-in streaming receiver that asks with
// "G", ACKs only block 0 (and asks for the data with "G" again) and the
// EOT, checks each block's number and CRC,
// and writes the files into the current directory.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

double nowSec() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

struct Piece {
  double due;
  std::string bytes;
};

// One direction of the line: bytes taken from one end, on the wire, and
// handed to the other end when their last bit has arrived plus the delay.
struct Direction {
  int from = -1, to = -1;
  std::deque<Piece> queue;
  std::size_t queued = 0;
  double wireFree = 0;
  long long bytes = 0, dropped = 0;
  long dropEvery = 0;
  bool fromOpen = true;
};

// The modem's buffer: the sender blocks once this much is on its way.
constexpr std::size_t kBuffer = 4096;
constexpr std::size_t kPiece = 256;

std::uint16_t crc16(const unsigned char* p, std::size_t n) {
  std::uint16_t crc = 0;
  for (std::size_t i = 0; i < n; ++i) {
    crc = static_cast<std::uint16_t>(crc ^ (p[i] << 8));
    for (int b = 0; b < 8; ++b) crc = static_cast<std::uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

bool readFull(int fd, unsigned char* p, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    pollfd pf{fd, POLLIN, 0};
    if (::poll(&pf, 1, 30000) <= 0) return false;
    ssize_t r = ::read(fd, p + got, n - got);
    if (r <= 0) return false;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

int streamingReceiver() {
  unsigned char block[1030];
  auto fail = [](const char* why) {
    std::fprintf(stderr, "@ymodem-g: %s\n", why);
    return 1;
  };
  for (;;) {
    if (::write(1, "G", 1) != 1) return fail("line gone");
    if (!readFull(0, block, 1) || block[0] != 1 || !readFull(0, block + 1, 132)) return fail("no block 0");
    if (crc16(block + 3, 128) != (block[131] << 8 | block[132])) return fail("bad block 0");
    // Block 0 is answered with "G" alone, the go-ahead for the stream; only
    // the batch's closing block is ACKed.
    if (block[3] == 0) return ::write(1, "\x06", 1) == 1 ? 0 : fail("line gone");
    if (::write(1, "G", 1) != 1) return fail("line gone");
    std::string name(reinterpret_cast<char*>(block + 3));
    long long size = std::atoll(reinterpret_cast<char*>(block + 4 + name.size()));
    FILE* out = std::fopen(name.c_str(), "wb");
    if (!out) return fail("cannot write the file");
    long long written = 0;
    for (unsigned n = 1;; ++n) {
      if (!readFull(0, block, 1)) return fail("line went quiet");
      if (block[0] == 4) break;
      std::size_t len = block[0] == 2 ? 1024 : block[0] == 1 ? 128 : 0;
      if (len == 0 || !readFull(0, block + 1, len + 4)) return fail("bad header");
      if (block[1] != (n & 0xFF) || block[2] != 255 - block[1]) return fail("block out of order");
      if (crc16(block + 3, len) != (block[3 + len] << 8 | block[4 + len])) return fail("bad CRC");
      long long take = std::min<long long>(static_cast<long long>(len), size - written);
      if (take > 0) std::fwrite(block + 3, 1, static_cast<std::size_t>(take), out);
      written += take;
    }
    std::fclose(out);
    if (::write(1, "\x06", 1) != 1) return fail("line gone");
  }
}

pid_t spawn(std::vector<char*>& argv, int in, int out, bool newSession) {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (newSession) ::setsid();
    ::dup2(in, 0);
    ::dup2(out, 1);
    if (std::strcmp(argv[0], "@ymodem-g") == 0) ::_exit(streamingReceiver());
    ::execvp(argv[0], argv.data());
    std::perror(argv[0]);
    ::_exit(127);
  }
  return pid;
}

void usage() {
  std::fprintf(stderr, "usage: line_sim [--bps N] [--delay MS] [--drop N] [--watch DIR] [--mark N] -- SENDER... -- RECEIVER...\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  long bps = 0, dropEvery = 0;
  long long mark = 0;
  double delay = 0;
  std::string watchDir;
  int i = 1;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    std::string a = argv[i];
    if (i + 1 >= argc) usage();
    if (a == "--bps") bps = std::atol(argv[++i]);
    else if (a == "--delay") delay = std::atof(argv[++i]) / 1000.0;
    else if (a == "--drop") dropEvery = std::atol(argv[++i]);
    else if (a == "--watch") watchDir = argv[++i];
    else if (a == "--mark") mark = std::atoll(argv[++i]);
    else usage();
  }
  std::vector<char*> sender, receiver;
  for (++i; i < argc && std::strcmp(argv[i], "--") != 0; ++i) sender.push_back(argv[i]);
  for (++i; i < argc; ++i) receiver.push_back(argv[i]);
  if (sender.empty() || receiver.empty()) usage();
  sender.push_back(nullptr);
  receiver.push_back(nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  int master = -1, slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return std::perror("openpty"), 1;
  termios t{};
  ::tcgetattr(slave, &t);
  cfmakeraw(&t);
  ::tcsetattr(slave, TCSANOW, &t);
  int sock[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sock) != 0) return std::perror("socketpair"), 1;

  int watch = -1;
  if (!watchDir.empty()) {
    watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ::inotify_add_watch(watch, watchDir.c_str(), IN_CLOSE_WRITE);
  }

  double start = nowSec();
  pid_t rpid = spawn(receiver, sock[1], sock[1], false);
  pid_t spid = spawn(sender, slave, slave, true);
  ::close(sock[1]);
  for (int fd : {master, sock[0]}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);

  Direction dirs[2];
  dirs[0].from = master;
  dirs[0].to = sock[0];
  dirs[0].dropEvery = dropEvery;
  dirs[1].from = sock[0];
  dirs[1].to = master;
  double byteTime = bps > 0 ? 10.0 / static_cast<double>(bps) : 0;
  double lastClose = 0, receiverEnd = 0, senderEnd = 0, firstDelivered = -1, markReached = -1;
  long long delivered = 0;
  int senderStatus = -1, receiverStatus = -1;
  rusage senderUse{};
  char buf[65536];

  while (receiverStatus < 0 || senderStatus < 0) {
    double now = nowSec();
    double timeout = 0.05;  // also how often the children are looked after
    pollfd fds[5];
    int n = 0;
    for (Direction& d : dirs) {
      bool room = d.queued < kBuffer && d.fromOpen;
      fds[n++] = {d.from, static_cast<short>(room ? POLLIN : 0), 0};
      bool due = !d.queue.empty() && d.queue.front().due <= now;
      fds[n++] = {d.to, static_cast<short>(due ? POLLOUT : 0), 0};
      if (!d.queue.empty() && !due) timeout = std::min(timeout, d.queue.front().due - now);
    }
    fds[n++] = {watch, POLLIN, 0};
    timespec ts{static_cast<time_t>(timeout), static_cast<long>((timeout - static_cast<double>(static_cast<time_t>(timeout))) * 1e9)};
    ::ppoll(fds, static_cast<nfds_t>(n), &ts, nullptr);
    now = nowSec();
    for (int k = 0; k < 2; ++k) {
      Direction& d = dirs[k];
      if (fds[2 * k].revents & (POLLIN | POLLHUP | POLLERR)) {
        ssize_t got = ::read(d.from, buf, std::min(sizeof buf, kBuffer - std::min(kBuffer, d.queued)));
        if (got > 0) {
          std::string in(buf, static_cast<std::size_t>(got));
          if (d.dropEvery > 0) {
            std::string kept;
            for (char c : in)
              if (++d.bytes % d.dropEvery == 0) ++d.dropped;
              else kept.push_back(c);
            in.swap(kept);
          } else {
            d.bytes += got;
          }
          for (std::size_t at = 0; at < in.size(); at += kPiece) {
            std::string part = in.substr(at, kPiece);
            double begin = std::max(now, d.wireFree);
            d.wireFree = begin + byteTime * static_cast<double>(part.size());
            d.queued += part.size();
            d.queue.push_back({d.wireFree + delay, std::move(part)});
          }
        } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
          d.fromOpen = false;
        }
      }
      while (!d.queue.empty() && d.queue.front().due <= now) {
        std::string& b = d.queue.front().bytes;
        ssize_t put = ::write(d.to, b.data(), b.size());
        if (put <= 0) {
          if (put < 0 && errno != EAGAIN) d.queue.clear(), d.queued = 0;
          break;
        }
        b.erase(0, static_cast<std::size_t>(put));
        d.queued -= static_cast<std::size_t>(put);
        if (k == 0) {
          if (firstDelivered < 0) firstDelivered = now - start;
          delivered += put;
          if (mark > 0 && markReached < 0 && delivered >= mark) markReached = now - start;
        }
        if (b.empty()) d.queue.pop_front();
      }
    }
    if (watch >= 0 && (fds[4].revents & POLLIN)) {
      while (::read(watch, buf, sizeof buf) > 0) lastClose = now - start;
    }
    int st = 0;
    if (receiverStatus < 0 && ::waitpid(rpid, &st, WNOHANG) == rpid) {
      receiverStatus = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      receiverEnd = now - start;
    }
    if (senderStatus < 0 && ::wait4(spid, &st, WNOHANG, &senderUse) == spid) {
      senderStatus = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      senderEnd = now - start;
    }
    // The receiver is done and has not waited for the sender: the caller
    // has hung up.
    if (receiverStatus >= 0 && senderStatus < 0 && now - start - receiverEnd > 5) {
      ::close(master);
      master = -1;
      dirs[0].from = dirs[1].to = -1;
      ::kill(spid, SIGHUP);
    }
  }
  auto secs = [](const timeval& tv) { return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6; };
  std::printf("data_s=%.3f ", markReached >= 0 ? markReached - firstDelivered : -1.0);
  std::printf("receiver_s=%.3f file_closed_s=%.3f sender_s=%.3f to_receiver=%lld to_sender=%lld dropped=%lld "
              "sender_rc=%d receiver_rc=%d sender_user_s=%.6f sender_sys_s=%.6f\n",
              receiverEnd, lastClose, senderEnd, dirs[0].bytes, dirs[1].bytes, dirs[0].dropped, senderStatus,
              receiverStatus, secs(senderUse.ru_utime), secs(senderUse.ru_stime));
  return senderStatus == 0 && receiverStatus == 0 ? 0 : 1;
}
