// door_scale: the built door on big catalogues, against the sample library.
//
// Each run starts "kestamor 1" on a copy of the sample start directory whose
// COM1 is a pty (stdin, stdout and stderr on /dev/null: a headless console),
// as a board would, and measures on the caller's side of the pty:
//
// - start-up: from fork to the CD menu's field marker, for the sample's three
//   CDs and for a CDKEST.CFG of 2,000 CDs;
// - paging: "1" ENTER, "1" ENTER, then ENTER page after page until the
//   directory list comes back, for a 100-line and a 100,000-line DIR1 (each
//   page waited for before the next ENTER, as a caller would);
// - peak memory: the door's maximum resident set (wait4) for each run.
//
// Every run is repeated and the best taken; ratios are big / sample.
//
// Usage: door_scale [rounds] [path/to/kestamor] [path/to/examples/start]
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_door.h"

namespace fs = std::filesystem;

namespace {

const std::string kDirPromptReady = "[F]ind\x1b[23;27f";
const std::string kPageDone = "\x1b[23;2f";  // the cursor at the page's prompt

struct Door {
  int master = -1;
  pid_t pid = -1;
  std::string seen;  // everything the door sent so far

  // Reads until marker arrives after `from`; false after 60 s.
  bool waitFor(const std::string& marker, std::size_t from) { return waitForEither(marker, marker, from) == 0; }
  // 0 when a came first, 1 for b, -1 after 60 s.
  int waitForEither(const std::string& a, const std::string& b, std::size_t from) {
    double end = bench::monoS() + 60;
    for (;;) {
      std::size_t ia = seen.find(a, from), ib = seen.find(b, from);
      if (ia != std::string::npos || ib != std::string::npos) return ia <= ib ? 0 : 1;
      int left = static_cast<int>((end - bench::monoS()) * 1000);
      if (left <= 0) return -1;
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, left) <= 0) continue;
      char buf[65536];
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) return -1;
      seen.append(buf, static_cast<std::size_t>(n));
    }
  }
  void type(const std::string& s) {
    if (::write(master, s.data(), s.size()) != static_cast<ssize_t>(s.size())) std::perror("write");
  }
  // Quits from the CD menu and reaps the door; its peak RSS in kB.
  long quit() {
    type("Q");
    waitFor("\x1b[1;1f", seen.size());  // the screen cleared at the end
    int status = 0;
    rusage u{};
    ::wait4(pid, &status, 0, &u);
    ::close(master);
    return u.ru_maxrss;
  }
};

Door startDoor(const std::string& door, const fs::path& start) {
  const bench::StartedDoor started = bench::startDoorOnPty(door, start);
  if (started.pid < 0) std::exit(1);
  Door d;
  d.master = started.master;
  d.pid = started.pid;
  return d;
}

fs::path copySample(const fs::path& sample, const fs::path& to) {
  fs::copy(sample, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  return to;
}

void write(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The sample CDKEST.CFG's 14 settings, then n CDs (all like its first).
void bigTable(const fs::path& start, int n) {
  std::ifstream in(start / "CDKEST.CFG", std::ios::binary);
  std::string text, line, out;
  std::vector<std::string> lines;
  while (std::getline(in, line)) lines.push_back(line);
  for (int i = 0; i < 14; ++i) out += lines[static_cast<std::size_t>(i)] + "\n";
  for (int i = 1; i <= n; ++i) {
    std::string title = "Disc number " + std::to_string(i);
    title.resize(32, ' ');
    out += title + "    10 D:\\\r\n";  // level in columns 35-38, path from 40
  }
  write(start / "CDKEST.CFG", out);
}

void bigList(const fs::path& start, int lines) {
  std::string out;
  for (int i = 1; i <= lines; ++i) {
    std::string name = "F" + std::to_string(i) + ".ZIP";
    name.resize(13, ' ');
    out += name + "   12345  01-02-95  A description of file number " + std::to_string(i) + "\r\n";
  }
  write(start / "HOME/DESC1/DIR1", out);
}

struct Figures {
  double startS = 1e9;
  double pageS = 1e9;  // per page
  std::size_t pages = 0;
  long rssKb = 0;
};

void startUp(const std::string& door, const fs::path& start, Figures& f) {
  double t0 = bench::monoS();
  Door d = startDoor(door, start);
  if (!d.waitFor(bench::kMenuReady, 0)) std::fprintf(stderr, "no menu\n");
  f.startS = std::min(f.startS, bench::monoS() - t0);
  f.rssKb = std::max(f.rssKb, d.quit());
}

void pageToEnd(const std::string& door, const fs::path& start, Figures& f) {
  Door d = startDoor(door, start);
  d.waitFor(bench::kMenuReady, 0);
  std::size_t from = d.seen.size();
  d.type("1\r");
  d.waitFor(kDirPromptReady, from);
  from = d.seen.size();
  d.type("1\r");
  d.waitFor(kPageDone, from);
  std::size_t pages = 1;
  double t0 = bench::monoS();
  for (;;) {
    // Only what follows matters: the transcript stays small.
    d.seen.clear();
    d.type("\r");
    // The next page, or after the last one the directory list again.
    int got = d.waitForEither(kPageDone, kDirPromptReady, 0);
    if (got != 0) break;
    ++pages;
  }
  double took = bench::monoS() - t0;
  f.pages = pages;
  f.pageS = std::min(f.pageS, took / static_cast<double>(pages));
  from = d.seen.size();
  d.type("Q");
  d.waitFor(bench::kMenuReady, from);
  f.rssKb = std::max(f.rssKb, d.quit());
}

}  // namespace

int main(int argc, char** argv) {
  const auto args = bench::parseArgs(argc, argv, 3, "door_scale [rounds] [kestamor] [examples/start]");
  if (!args) return 2;
  const int rounds = args->count;
  const std::string& door = args->door;
  const fs::path& sample = args->sample;
  std::string tmpl = (fs::temp_directory_path() / "kestamor-scale-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) return 1;
  fs::path dir = tmpl;
  fs::path small = copySample(sample, dir / "small");
  fs::path big = copySample(sample, dir / "big");
  bigTable(big, 2000);
  fs::path shortList = copySample(sample, dir / "list100");
  bigList(shortList, 100);
  fs::path longList = copySample(sample, dir / "list100000");
  bigList(longList, 100000);

  Figures s3, s2000, p100, p100k;
  for (int r = 0; r < rounds; ++r) {
    startUp(door, small, s3);
    startUp(door, big, s2000);
    pageToEnd(door, shortList, p100);
    pageToEnd(door, longList, p100k);
  }
  std::printf("%-36s %14s %14s %8s\n", "measure", "sample", "big", "ratio");
  std::printf("%-36s %12.2f ms %12.2f ms %8.2f\n", "start-up to the CD menu (3 / 2000 CDs)", s3.startS * 1e3,
              s2000.startS * 1e3, s2000.startS / s3.startS);
  std::printf("%-36s %12ld kB %12ld kB %8.2f\n", "peak RSS, start-up (3 / 2000 CDs)", s3.rssKb, s2000.rssKb,
              static_cast<double>(s2000.rssKb) / static_cast<double>(s3.rssKb));
  std::printf("%-36s %12.3f ms %12.3f ms %8.2f\n", "per page, to the end (100 / 100000 l.)", p100.pageS * 1e3,
              p100k.pageS * 1e3, p100k.pageS / p100.pageS);
  std::printf("%-36s %14zu %14zu\n", "pages shown", p100.pages, p100k.pages);
  std::printf("%-36s %12.2f s  %12.2f s\n", "whole list paged", p100.pageS * static_cast<double>(p100.pages),
              p100k.pageS * static_cast<double>(p100k.pages));
  std::printf("%-36s %12ld kB %12ld kB %8.2f\n", "peak RSS, paging (100 / 100000 l.)", p100.rssKb, p100k.rssKb,
              static_cast<double>(p100k.rssKb) / static_cast<double>(p100.rssKb));
  fs::remove_all(dir);
  return 0;
}
