#pragma once
// What the catalogue-build benchmarks share: one build of a disc as
// `kestamor-catalog build` makes it from a script, and a child process of the
// benchmark timed and measured (each build runs in a fresh process, so its
// peak resident memory is its own).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalogue_build.h"
#include "catalog/disc_reader.h"

namespace bench {

// What kestamor-catalog build is when no terminal shows its bar (a script).
struct NullListener final : kestamor::BuildListener {
  void report(std::string_view) override {}
  void listed(std::string_view) override {}
  void progress(const kestamor::BuildCounts&) override {}
  bool wantsTotals() const override { return false; }
};

// One build of the disc at root (a directory, or an image when image) into
// home/DESC1 as CD 1; false, with the reason on standard error, on a failure.
inline bool buildDisc(const std::string& root, const std::string& home, bool image,
                      kestamor::BuildSummary& summary) {
  kestamor::BuildSettings s;
  s.cdNumber = 1;
  std::unique_ptr<kestamor::ImageDisc> disc;
  if (image) {
    std::string why;
    disc = kestamor::ImageDisc::open(root, &why);
    if (!disc) {
      std::fprintf(stderr, "the image %s %s\n", root.c_str(), why.c_str());
      return false;
    }
    s.disc = disc.get();
  }
  s.discRoot = root;
  s.discName = "E:\\";
  s.descDir = home + "/DESC1";
  s.force = true;
  NullListener quiet;
  std::string error;
  if (!kestamor::buildCatalogue(s, quiet, summary, &error)) {
    std::fprintf(stderr, "build failed: %s\n", error.c_str());
    return false;
  }
  return true;
}

struct Run {
  double ms = 0;
  long maxRssKb = 0;
  int status = -1;  // the exit code; -1 when it did not exit
};

// argv[0] run to its end.
inline Run runChild(const std::vector<std::string>& argv) {
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  struct rusage ru {};
  ::wait4(pid, &status, 0, &ru);
  Run r;
  r.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  r.maxRssKb = ru.ru_maxrss;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

}  // namespace bench
