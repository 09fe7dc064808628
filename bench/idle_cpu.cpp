// idle_cpu: what the door costs while a caller reads the CD menu.
//
// Starts the built door ("kestamor 1") on a copy of the sample start
// directory whose COM1 is a pty, waits until the CD menu has been drawn on
// the caller's side, leaves it alone for the idle period and reports the CPU
// time the door used in that period (from /proc/<pid>/schedstat, in
// nanoseconds, or /proc/<pid>/stat in clock ticks when there is no
// schedstat), then quits with "Q" and reports the whole run's CPU time from
// getrusage(RUSAGE_CHILDREN).
//
// The door runs detached (no terminal), so it serves its local screen on the
// node's monitor socket; with IDLE_CPU_MONITOR=1 a monitor is attached (and
// read) for the idle period too.
//
// Usage: idle_cpu [seconds] [path/to/kestamor] [path/to/examples/start]
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_door.h"

namespace fs = std::filesystem;

namespace {

std::int64_t monoMs() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// CPU nanoseconds the process has used so far; -1 when unknown.
std::int64_t cpuNs(pid_t pid) {
  std::ifstream sched("/proc/" + std::to_string(pid) + "/schedstat");
  long long ns = 0;
  if (sched >> ns) return ns;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::size_t close = all.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(all.substr(close + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoll(field);
    if (i == 15) stime = std::stoll(field);
  }
  return (utime + stime) * 1000000000LL / ::sysconf(_SC_CLK_TCK);
}

// Reads fd until marker has come or deadlineMs has passed; true when it came.
bool readUntil(int fd, const std::string& marker, int deadlineMs) {
  std::string got;
  std::int64_t end = monoMs() + deadlineMs;
  while (got.find(marker) == std::string::npos) {
    std::int64_t left = end - monoMs();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buf[4096];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const auto args = bench::parseArgs(argc, argv, 10, "idle_cpu [seconds] [kestamor] [examples/start]");
  if (!args) return 2;
  const int seconds = args->count;

  std::string tmpl = (fs::temp_directory_path() / "kestamor-idle-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) return 1;
  fs::path start = fs::path(tmpl) / "start";
  fs::copy(args->sample, start, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  const bench::StartedDoor started = bench::startDoorOnPty(args->door, start);
  if (started.pid < 0) return 1;
  const int master = started.master;
  const pid_t pid = started.pid;

  int rc = 0;
  if (!readUntil(master, bench::kMenuReady, 10000)) {
    std::fprintf(stderr, "the CD menu did not come\n");
    rc = 1;
  } else {
    int monitor = -1;
    const char* wantMonitor = std::getenv("IDLE_CPU_MONITOR");
    if (wantMonitor && std::strcmp(wantMonitor, "1") == 0) {
      sockaddr_un a{};
      a.sun_family = AF_UNIX;
      std::strncpy(a.sun_path, (start / "HOME" / "RUN" / "NODE1.sock").c_str(), sizeof a.sun_path - 1);
      monitor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (::connect(monitor, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        std::perror("monitor socket");
        return 1;
      }
      std::printf("a monitor is attached\n");
    }
    std::int64_t before = cpuNs(pid);
    std::int64_t end = monoMs() + seconds * 1000LL;
    // Waiting here is the benchmark's idle period; anything the door sends
    // meanwhile is read so that it never blocks on a full pty.
    for (std::int64_t left; (left = end - monoMs()) > 0;) {
      pollfd p[2] = {{master, POLLIN, 0}, {monitor, POLLIN, 0}};
      if (::poll(p, 2, static_cast<int>(left)) > 0) {
        char buf[4096];
        if ((p[0].revents & POLLIN) && ::read(master, buf, sizeof buf) <= 0) break;
        if ((p[1].revents & POLLIN) && ::read(monitor, buf, sizeof buf) <= 0) monitor = -1;
      }
    }
    if (monitor >= 0) ::close(monitor);
    std::int64_t after = cpuNs(pid);
    double idle = (after - before) / 1e9;
    std::printf("door at the CD menu for %d s: %.6f s CPU (goal under 0.01 s: %s)\n", seconds, idle,
                idle < 0.01 ? "met" : "NOT met");
    if (::write(master, "Q", 1) != 1) rc = 1;
    readUntil(master, "\x1b[1;1f", 5000);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  double total = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  std::printf("whole run (start-up, menu, idle, exit): %.6f s CPU (user %.6f, system %.6f); exit status %d\n", total,
              usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6, usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6,
              WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  ::close(master);
  std::error_code ec;
  fs::remove_all(tmpl, ec);
  return rc;
}
