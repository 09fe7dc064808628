// hangup_time: how long the door takes to end once its call is hung up.
//
// Starts the built door ("kestamor 1") on a copy of the sample start
// directory, as a board starts it, waits until the CD menu has been drawn on
// the caller's side and then ends the call, timing from that moment until the
// door's process has ended (waited for on a pidfd). Each round is one of:
//
//   pty-sighup     the caller on a pty (dosdevices/com1), the board sends SIGHUP
//   pty-carrier    the caller on a pty, its side closed (the pty's hang-up)
//   socket-sighup  the caller on a TCP stream the door opened (--connect), SIGHUP
//   socket-close   the same stream, closed by the board
//
// Usage: hangup_time [rounds] [path/to/kestamor] [path/to/examples/start]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_door.h"

namespace fs = std::filesystem;

namespace {

bool readUntil(int fd, const std::string& marker, int deadlineMs) {
  std::string got;
  double end = bench::monoS() + deadlineMs / 1000.0;
  while (got.find(marker) == std::string::npos) {
    double left = end - bench::monoS();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
    char buf[4096];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

// The door on a TCP stream it connects itself to a listener of ours.
bench::StartedDoor startDoorOnSocket(const std::string& door, const fs::path& start) {
  bench::StartedDoor d;
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 1) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(listener);
    return d;
  }
  std::string where = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  d.pid = bench::forkHeadlessDoor(door, start, {"--connect", where});
  pollfd p{listener, POLLIN, 0};
  if (d.pid > 0 && ::poll(&p, 1, 10000) == 1) d.master = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ::close(listener);
  return d;
}

// One round; the seconds from the hang-up to the door's end, or -1.
double round(const bench::Args& args, const std::string& mode) {
  std::string tmpl = (fs::temp_directory_path() / "kestamor-hangup-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) return -1;
  fs::path start = fs::path(tmpl) / "start";
  fs::copy(args.sample, start, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  bool socket = mode.rfind("socket", 0) == 0;
  bench::StartedDoor d = socket ? startDoorOnSocket(args.door, start) : bench::startDoorOnPty(args.door, start);
  double took = -1;
  if (d.pid > 0 && d.master >= 0 && readUntil(d.master, bench::kMenuReady, 10000)) {
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, d.pid, 0));
    double t0 = bench::monoS();
    if (mode.ends_with("sighup")) {
      ::kill(d.pid, SIGHUP);
    } else {
      ::close(d.master);
      d.master = -1;
    }
    pollfd p{pidfd, POLLIN, 0};
    if (::poll(&p, 1, 30000) == 1) took = bench::monoS() - t0;
    ::close(pidfd);
  }
  if (d.pid > 0) {
    ::kill(d.pid, SIGKILL);
    ::waitpid(d.pid, nullptr, 0);
  }
  if (d.master >= 0) ::close(d.master);
  fs::remove_all(tmpl);
  return took;
}

}  // namespace

int main(int argc, char** argv) {
  auto args = bench::parseArgs(argc, argv, 5, "hangup_time [rounds] [kestamor] [examples/start]");
  if (!args) return 2;
  // The door is started in its start directory: a relative path would not lead to it there.
  args->door = fs::absolute(args->door).string();
  args->sample = fs::absolute(args->sample);
  int rc = 0;
  std::printf("%-14s %8s %8s %8s  (seconds from the hang-up to the door's end, %d rounds)\n", "line", "best",
              "median", "worst", args->count);
  for (const std::string mode : {"pty-sighup", "pty-carrier", "socket-sighup", "socket-close"}) {
    std::vector<double> times;
    for (int i = 0; i < args->count; ++i) {
      double t = round(*args, mode);
      if (t < 0) {
        std::fprintf(stderr, "%s: the door did not reach the CD menu or did not end\n", mode.c_str());
        rc = 1;
        break;
      }
      times.push_back(t);
    }
    if (times.empty()) continue;
    std::sort(times.begin(), times.end());
    std::printf("%-14s %8.3f %8.3f %8.3f\n", mode.c_str(), times.front(), times[times.size() / 2], times.back());
  }
  return rc;
}
