// library_search_bench: the library index on a big library, through the
// built tool and the built door.
//
// Generates a library of CDS CDs of LINES file-list lines each (ten DIR
// files a CD; file lines with a description of a few words from a
// vocabulary of made-up words, a third of them followed by a continuation
// line) in a copy of the sample start directory, then measures:
//
// - `kestamor-catalog index`: wall time and peak resident memory (wait4);
// - the index's size against the catalogues' (all DIR files);
// - through the real door on a pty (started as a board starts it): F, the
//   word, ENTER, timed from the ENTER to the end of the first page of hits
//   on the caller's side, round after round, for a common word (in about
//   one description in 200) and a rare one (in 20 files of the whole
//   library), taking turns;
// - the door's peak resident memory over the whole call (wait4).
//
// Usage: library_search_bench [cds] [lines] [rounds] [path/to/kestamor] [path/to/examples/start]
//        defaults 2000 10000 30, the door and kestamor-catalog beside the benchmark.
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_door.h"

namespace fs = std::filesystem;

namespace {

const std::string kWordPrompt = "Enter Search Word: ";
const std::string kPageDone = "\x1b[23;2f";  // the cursor at the hits page's prompt
const char* kCommonWord = "GAME";
const char* kRareWord = "ZYXTRA";

// A fixed pseudo-random sequence, so every run makes the same library.
struct Random {
  std::uint64_t s = 88172645463325252ull;
  std::uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
};

std::vector<std::string> vocabulary(Random& r) {
  static const char* kSyllables[] = {"ka", "to", "mi", "ra", "ne", "lo", "su", "vi", "de", "po", "an", "er",
                                     "in", "ol", "ut", "ex", "qu", "zo", "bri", "str", "pla", "mon", "ter", "gal"};
  std::vector<std::string> words;
  for (int i = 0; i < 4000; ++i) {
    std::string w;
    int n = 2 + static_cast<int>(r.below(3));
    for (int k = 0; k < n; ++k) w += kSyllables[r.below(sizeof kSyllables / sizeof *kSyllables)];
    words.push_back(w);
  }
  return words;
}

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

std::string padRight(std::string s, std::size_t n) {
  s.resize(std::max(s.size(), n), ' ');
  return s;
}
std::string padLeft(const std::string& s, std::size_t n) {
  return s.size() >= n ? s : std::string(n - s.size(), ' ') + s;
}

// The library: CDKEST.CFG's 14 settings from the sample, then the CDs; each
// CD's description directory with its directory list and ten file lists.
// Returns the catalogues' size in bytes.
std::uintmax_t generate(const fs::path& start, int cds, int lines) {
  Random r;
  const std::vector<std::string> words = vocabulary(r);
  std::ifstream in(start / "CDKEST.CFG", std::ios::binary);
  std::string line, cfg;
  for (int i = 0; i < 14 && std::getline(in, line); ++i) cfg += line + "\n";
  for (int i = 1; i <= cds; ++i) cfg += padRight("Library disc " + std::to_string(i), 32) + "    10 D:\\\r\n";
  std::ofstream(start / "CDKEST.CFG", std::ios::binary) << cfg;

  std::uintmax_t bytes = 0;
  const int lists = 10;
  std::string text;
  for (int cd = 1; cd <= cds; ++cd) {
    const fs::path desc = start / "HOME" / ("DESC" + std::to_string(cd));
    fs::create_directories(desc);
    text.clear();
    for (int d = 1; d <= lists; ++d) text += "  " + std::to_string(d) + "  Directory " + std::to_string(d) + "\r\n";
    std::ofstream(desc / "DIR", std::ios::binary) << text;
    for (int d = 1; d <= lists; ++d) {
      text.clear();
      int n = 0;
      while (n < lines / lists) {
        std::string name = upper(words[r.below(words.size())]).substr(0, 8) + ".ZIP";
        std::string description;
        int count = 3 + static_cast<int>(r.below(6));
        for (int k = 0; k < count; ++k) description += (k ? " " : "") + words[r.below(words.size())];
        if (r.below(200) == 0) description += " game";
        // The rare word: in 20 files spread over the library.
        if (d == 5 && n == 7 && cd % std::max(1, cds / 20) == 0) description += " zyxtra";
        description[0] = static_cast<char>(description[0] - 32);
        text += padRight(name, 12) + " " + padLeft(std::to_string(1000 + r.below(5000000)), 8) + "  " + "0" +
                std::to_string(1 + r.below(9)) + "-1" + std::to_string(r.below(10)) + "-9" +
                std::to_string(r.below(10)) + "  " + description + "\r\n";
        ++n;
        if (n < lines / lists && r.below(3) == 0) {
          std::string more;
          int m = 3 + static_cast<int>(r.below(5));
          for (int k = 0; k < m; ++k) more += " " + words[r.below(words.size())];
          text += std::string(31, ' ') + "|" + more + "\r\n";
          ++n;
        }
      }
      std::ofstream(desc / ("DIR" + std::to_string(d)), std::ios::binary) << text;
      bytes += text.size();
    }
  }
  return bytes;
}

struct Run {
  double seconds = 0;
  long maxRssKb = 0;
  int status = 0;
};

Run runTool(const std::string& tool, const fs::path& start) {
  Run run;
  double t0 = bench::monoS();
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(start.c_str()) != 0) ::_exit(126);
    int devNull = ::open("/dev/null", O_WRONLY);
    ::dup2(devNull, 1);
    ::execl(tool.c_str(), tool.c_str(), "index", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  rusage u{};
  ::wait4(pid, &run.status, 0, &u);
  run.seconds = bench::monoS() - t0;
  run.maxRssKb = u.ru_maxrss;
  return run;
}

struct Door {
  int master = -1;
  pid_t pid = -1;
  std::string seen;

  bool waitFor(const std::string& marker, std::size_t from) {
    double end = bench::monoS() + 120;
    for (;;) {
      if (seen.find(marker, from) != std::string::npos) return true;
      int left = static_cast<int>((end - bench::monoS()) * 1000);
      if (left <= 0) return false;
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, left) <= 0) continue;
      char buf[65536];
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) return false;
      seen.append(buf, static_cast<std::size_t>(n));
    }
  }
  void type(const std::string& s) {
    if (::write(master, s.data(), s.size()) != static_cast<ssize_t>(s.size())) std::perror("write");
  }
};

// Seconds from ENTER to the first page of hits; negative when it failed.
double searchOnce(Door& d, const std::string& word) {
  std::size_t from = d.seen.size();
  d.type("F");
  if (!d.waitFor(kWordPrompt, from)) return -1;
  from = d.seen.size();
  d.type(word);
  if (!d.waitFor(word.substr(word.size() - 1), from)) return -1;  // the echo of the last letter
  from = d.seen.size();
  double t0 = bench::monoS();
  d.type("\r");
  if (!d.waitFor(kPageDone, from)) return -1;
  double t = bench::monoS() - t0;
  from = d.seen.size();
  d.type("Q");
  if (!d.waitFor(bench::kMenuReady, from)) return -1;
  return t;
}

struct Spread {
  double median, p99, min, max;
};

Spread spreadOf(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  auto at = [&](double q) { return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))]; };
  return {at(0.5), at(0.99), v.front(), v.back()};
}

}  // namespace

int main(int argc, char** argv) {
  const int cds = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int lines = argc > 2 ? std::atoi(argv[2]) : 10000;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 30;
  const fs::path self = fs::read_symlink("/proc/self/exe");
  const std::string door = argc > 4 ? argv[4] : (self.parent_path() / "kestamor").string();
  const std::string tool = (fs::path(door).parent_path() / "kestamor-catalog").string();
  const fs::path sample =
      argc > 5 ? fs::path(argv[5]) : fs::path(__FILE__).parent_path().parent_path() / "examples" / "start";
  if (cds < 1 || cds > 2000 || lines < 10 || rounds < 1 || !fs::exists(door) || !fs::exists(tool)) {
    std::fprintf(stderr, "usage: library_search_bench [cds<=2000] [lines] [rounds] [kestamor] [sample]\n");
    return 2;
  }
  char pattern[] = "/tmp/kestamor-library-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  const fs::path start = fs::path(pattern) / "start";
  fs::copy(sample, start, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  fs::remove_all(start / "HOME" / "DESC1");
  fs::remove_all(start / "HOME" / "DESC2");
  fs::remove_all(start / "HOME" / "DESC3");

  double t0 = bench::monoS();
  const std::uintmax_t catalogueBytes = generate(start, cds, lines);
  std::printf("library: %d CDs x %d lines, catalogues %.1f MB, generated in %.1f s\n", cds, lines,
              static_cast<double>(catalogueBytes) / 1e6, bench::monoS() - t0);
  std::fflush(stdout);

  Run build = runTool(tool, start);
  const std::uintmax_t indexBytes = fs::file_size(start / "HOME" / "LIBRARY.IDX");
  std::printf("index build: %.1f s, peak RSS %.1f MB, exit %d\n", build.seconds,
              static_cast<double>(build.maxRssKb) / 1024, WEXITSTATUS(build.status));
  std::printf("index size: %.1f MB = %.2f x the catalogues\n", static_cast<double>(indexBytes) / 1e6,
              static_cast<double>(indexBytes) / static_cast<double>(catalogueBytes));
  std::fflush(stdout);

  const bench::StartedDoor started = bench::startDoorOnPty(door, start);
  if (started.pid < 0) return 1;
  Door d{started.master, started.pid, {}};
  if (!d.waitFor(bench::kMenuReady, 0)) {
    std::fprintf(stderr, "no CD menu\n");
    return 1;
  }
  std::vector<double> common, rare;
  // A first search of each word warms the page cache; it is not counted.
  if (searchOnce(d, kCommonWord) < 0 || searchOnce(d, kRareWord) < 0) {
    std::fprintf(stderr, "search failed\n");
    return 1;
  }
  for (int i = 0; i < rounds; ++i) {
    double a = searchOnce(d, kCommonWord), b = searchOnce(d, kRareWord);
    if (a < 0 || b < 0) {
      std::fprintf(stderr, "search failed in round %d\n", i);
      return 1;
    }
    common.push_back(a * 1000);
    rare.push_back(b * 1000);
  }
  d.type("Q");
  int status = 0;
  rusage u{};
  ::wait4(d.pid, &status, 0, &u);
  for (auto [name, v] : {std::pair{kCommonWord, common}, std::pair{kRareWord, rare}}) {
    Spread s = spreadOf(v);
    std::printf("search %-7s first page: median %.1f ms, p99 %.1f ms (min %.1f, max %.1f) over %d rounds\n", name,
                s.median, s.p99, s.min, s.max, rounds);
  }
  std::printf("door peak RSS: %.1f MB\n", static_cast<double>(u.ru_maxrss) / 1024);
  // KESTAMOR_BENCH_KEEP=1 keeps the library for a look inside.
  if (const char* keep = std::getenv("KESTAMOR_BENCH_KEEP"); keep && *keep == '1')
    std::printf("kept: %s\n", start.c_str());
  else
    fs::remove_all(pattern);
  return 0;
}
