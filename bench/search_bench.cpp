// The search over a whole CD that finds nothing, against grep.
//
// Builds 60 file lists (DIR1 .. DIR60) of 5,000 lines each in a temporary
// description directory, then times the door's scan of all of them for a
// word that stands nowhere, in names and descriptions (the heavier kind) and
// in names only, and in the same run `grep -i -F -c WORD DIR1 .. DIR60` over
// the same files. Each is run once to warm the page cache, then all take
// turns over several rounds; the best round of each counts. Goal: the door's description search
// takes at most 1.5 times grep's time.
//
//   search_bench [rounds] [word]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "screens/search.h"
#include "core/door.h"
#include "platform/os/clock.h"
#include "platform/console/console.h"
#include "platform/os/poll_waiter.h"

extern char** environ;

namespace {

using namespace kestamor;
using Clock = std::chrono::steady_clock;

constexpr int kLinesPerFile = 5000;

// A file list as sysops write them: file lines with a description, about
// one in three followed by one or two continuation lines.
void writeDirFile(const std::filesystem::path& path, int dir) {
  static const char* kWords[] = {"Arcade",  "shareware", "utility", "Windows", "game",   "archive", "viewer",
                                 "ANSI",    "editor",    "modem",   "BBS",     "door",   "graphics", "sound",
                                 "printer", "Pascal",    "C++",     "source",  "demo",   "update"};
  std::ofstream out(path, std::ios::binary);
  unsigned seed = static_cast<unsigned>(dir) * 2654435761u;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8); };
  int written = 0, file = 0;
  while (written < kLinesPerFile) {
    char name[32];
    std::snprintf(name, sizeof name, "F%02d%05d.ZIP", dir, file++);
    char line[128];
    std::snprintf(line, sizeof line, "%-12s %8u  %02u-%02u-%02u  %s %s %s for the %s", name, next() % 9000000,
                  next() % 12 + 1, next() % 28 + 1, next() % 10 + 90, kWords[next() % 20], kWords[next() % 20],
                  kWords[next() % 20], kWords[next() % 20]);
    out << line << "\r\n";
    ++written;
    for (unsigned k = next() % 3; k > 0 && written < kLinesPerFile; --k, ++written)
      out << std::string(31, ' ') << "| " << kWords[next() % 20] << ' ' << kWords[next() % 20] << " and "
          << kWords[next() % 20] << " with " << kWords[next() % 20] << "\r\n";
  }
}

// Each task's time in every round; the tasks take turns, so a busy moment
// of the machine falls on all of them alike.
std::vector<std::vector<double>> timesOf(const std::vector<std::function<void()>>& tasks, int rounds) {
  for (const auto& task : tasks) task();  // warm the cache
  std::vector<std::vector<double>> times(tasks.size());
  for (int i = 0; i < rounds; ++i) {
    for (std::size_t k = 0; k < tasks.size(); ++k) {
      auto start = Clock::now();
      tasks[k]();
      times[k].push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
  }
  return times;
}

struct Spread {
  double median, low, high;
};
Spread spreadOf(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.front(), v.back()};
}
// a[i] / b[i] round by round.
std::vector<double> ratios(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> r;
  for (std::size_t i = 0; i < a.size(); ++i) r.push_back(a[i] / b[i]);
  return r;
}

void runGrep(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "grep", &actions, nullptr, argv.data(), env.empty() ? environ : envp.data()) != 0) {
    std::perror("grep");
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(pid, &status, 0);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
  std::string word = argc > 2 ? argv[2] : "NOWHERETOBE";

  char templ[] = "/tmp/search-bench-XXXXXX";
  if (::mkdtemp(templ) == nullptr) return 1;
  std::filesystem::path home = templ;
  std::filesystem::create_directories(home / "DESC1");
  std::vector<std::string> grepArgs = {"grep", "-i", "-F", "-c", word};
  std::uintmax_t bytes = 0;
  for (int n = 1; n <= kSearchDirectories; ++n) {
    std::filesystem::path p = home / "DESC1" / ("DIR" + std::to_string(n));
    writeDirFile(p, n);
    bytes += std::filesystem::file_size(p);
    grepArgs.push_back(p.string());
  }

  HeadlessConsole console;
  RealClock clock;
  PollWaiter waiter(clock);
  Door door(console, clock, waiter, home.string());
  door.call.local = true;
  door.browse.descDir = (home / "DESC1").string();

  bool ranThrough = true;
  std::vector<std::vector<double>> t =
      timesOf({[&] { ranThrough &= scanDirectories(door, word, SearchKind::description); },
               [&] { ranThrough &= scanDirectories(door, word, SearchKind::name); }, [&] { runGrep(grepArgs, {}); },
               [&] { runGrep(grepArgs, {"LC_ALL=C"}); }},
              rounds);
  std::printf("%d DIR files, %d lines each, %.1f MB; word \"%s\"; median of %d rounds (lowest to highest)\n",
              kSearchDirectories, kLinesPerFile, static_cast<double>(bytes) / 1e6, word.c_str(), rounds);
  auto show = [](const char* what, const std::vector<double>& v, double scale) {
    Spread s = spreadOf(v);
    std::printf("  %-34s %8.3f (%.3f to %.3f)\n", what, s.median * scale, s.low * scale, s.high * scale);
  };
  show("door, names and descriptions, ms", t[0], 1e3);
  show("door, names only, ms", t[1], 1e3);
  show("grep -i -F -c (locale as run), ms", t[2], 1e3);
  show("grep -i -F -c (LC_ALL=C), ms", t[3], 1e3);
  show("door / grep (locale as run)", ratios(t[0], t[2]), 1);
  show("door / grep (LC_ALL=C)", ratios(t[0], t[3]), 1);
  std::printf("  goal: door / grep <= 1.0\n");
  std::filesystem::remove_all(home);
  if (!ranThrough) {
    std::puts("the search stopped early");
    return 1;
  }
  return 0;
}
