#pragma once
// What the benchmarks that run the built door share: the arguments they take
// and the door started as a board starts it, on node 1 with COM1 a fresh pty
// and its own standard files on /dev/null (a headless console).
#include <fcntl.h>
#include <stdlib.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace bench {

// The CD menu's field marker: the door is at the menu, waiting for a key.
inline const std::string kMenuReady = "\x1b[21;23f\xB1\x1b[21;23f\x1b[1;37m";

struct Args {
  int count = 0;                // rounds, seconds: what the benchmark repeats
  std::string door;             // the built kestamor
  std::filesystem::path sample; // the sample start directory
};

// argv: [count] [path/to/kestamor] [path/to/examples/start], the door by
// default beside the benchmark and the sample in the source tree. Empty, and
// the usage printed, when they do not hold.
inline std::optional<Args> parseArgs(int argc, char** argv, int defaultCount, const char* usage) {
  namespace fs = std::filesystem;
  Args a;
  a.count = argc > 1 ? std::atoi(argv[1]) : defaultCount;
  const fs::path self = fs::read_symlink("/proc/self/exe");
  a.door = argc > 2 ? argv[2] : (self.parent_path() / "kestamor").string();
  a.sample = argc > 3 ? fs::path(argv[3]) : fs::path(__FILE__).parent_path().parent_path() / "examples" / "start";
  if (a.count <= 0 || !fs::exists(a.door) || !fs::exists(a.sample)) {
    std::fprintf(stderr, "usage: %s\n", usage);
    return std::nullopt;
  }
  return a;
}

// Seconds on the monotonic clock.
inline double monoS() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Forks "door 1 extra..." in start with its standard files on /dev/null (a
// headless console); the child's pid, or -1.
inline pid_t forkHeadlessDoor(const std::string& door, const std::filesystem::path& start,
                              std::vector<std::string> extra = {}) {
  pid_t pid = ::fork();
  if (pid == 0) {
    int devNull = ::open("/dev/null", O_RDWR);
    ::dup2(devNull, 0);
    ::dup2(devNull, 1);
    ::dup2(devNull, 2);
    if (::chdir(start.c_str()) != 0) ::_exit(126);
    std::vector<char*> args{const_cast<char*>(door.c_str()), const_cast<char*>("1")};
    for (std::string& e : extra) args.push_back(e.data());
    args.push_back(nullptr);
    ::execv(door.c_str(), args.data());
    ::_exit(127);
  }
  return pid;
}

struct StartedDoor {
  int master = -1;  // the caller's end of COM1
  pid_t pid = -1;   // -1: nothing was started
};

// Links start/dosdevices/com1 to a fresh pty's slave and starts "door 1" in
// start. On failure nothing is left open and pid is -1.
inline StartedDoor startDoorOnPty(const std::string& door, const std::filesystem::path& start) {
  StartedDoor d;
  d.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char slave[128];
  if (d.master < 0 || ::grantpt(d.master) != 0 || ::unlockpt(d.master) != 0 ||
      ::ptsname_r(d.master, slave, sizeof slave) != 0) {
    std::perror("pty");
    if (d.master >= 0) ::close(d.master);
    d.master = -1;
    return d;
  }
  std::filesystem::remove(start / "dosdevices" / "com1");
  std::filesystem::create_symlink(slave, start / "dosdevices" / "com1");
  d.pid = forkHeadlessDoor(door, start);
  if (d.pid < 0) {
    std::perror("fork");
    ::close(d.master);
    d.master = -1;
  }
  return d;
}

}  // namespace bench
