// image_directory_bench: discs with one very large directory, on a directory
// drive and as an image.
//
//   ./build/image_directory_bench [files] [rounds] [lookupFiles]   # defaults: 10000, 9, 100000
//
// 1. A catalogue build (buildCatalogue, what `kestamor-catalog build` runs)
//    of a disc whose directory 001A holds `files` small files, from the tree
//    and from the same tree mastered by genisoimage (Rock Ridge), each build
//    in a fresh process, the two taking turns round by round after a warm-up
//    of each. Median and spread (lowest, highest) of the rounds.
// 2. In process, the file layer on an image whose directory holds
//    `lookupFiles` files: what the door does on that directory for a page
//    (22 names looked up), a tag (one file found and sized) and the start of
//    a download (the file opened and its first block read), each from a
//    fresh file layer (the image opened anew, as at a caller's first use)
//    and again once the directory is being worked on.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "catalog_bench.h"
#include "catalog/catalogue_build.h"
#include "catalog/disc_reader.h"
#include "platform/fs/dos_fs.h"

namespace fs = std::filesystem;
using namespace kestamor;

namespace {

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

std::string fileName(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "F%07d.TXT", i % 10000000);
  return name;
}

void makeTree(const fs::path& root, int files) {
  fs::create_directories(root / "001A");
  std::string text = "A small file of a large directory.\r\n";
  for (int i = 0; i < files; ++i) std::ofstream(root / "001A" / fileName(i), std::ios::binary) << text;
}

// The child: one build of the disc at root (a directory, or an image when
// image) into home/DESC1; 2 when it listed nothing.
int buildOnce(const std::string& root, const std::string& home, bool image) {
  BuildSummary summary;
  if (!bench::buildDisc(root, home, image, summary)) return 1;
  return summary.listed > 0 ? 0 : 2;
}

// A build in a child of its own; its milliseconds. The benchmark ends when
// the build fails.
double runChild(const std::vector<std::string>& argv) {
  const bench::Run r = bench::runChild(argv);
  if (r.status != 0) {
    std::fprintf(stderr, "%s failed\n", argv[1].c_str());
    std::exit(1);
  }
  return r.ms;
}

struct Spread {
  double median, low, high;
};
Spread spreadOf(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.front(), v.back()};
}
void print(const char* what, const Spread& s) {
  std::printf("%-44s median %9.3f ms  (%.3f to %.3f)\n", what, s.median, s.low, s.high);
}

// The file layer on the image linked as drive E: of start.
struct Lookups {
  std::vector<double> firstPage, page, firstTag, tag, firstSend, send;
};
void lookupRound(const std::string& start, int files, int round, Lookups& out) {
  const std::string dir = "E:\\001A\\";
  auto pageOf = [&](DosFs& dfs, int from) {
    auto t0 = Clock::now();
    for (int i = from; i < from + 22; ++i)
      if (!dfs.fileExists(dir + fileName(i % files))) std::exit(3);
    return msSince(t0);
  };
  auto tagOf = [&](DosFs& dfs, int i) {
    auto t0 = Clock::now();
    std::unique_ptr<ReadFile> f;
    if (dfs.openRead(dir + fileName(i % files), &f) != dos::kOk || f->size() <= 0) std::exit(3);
    return msSince(t0);
  };
  auto sendOf = [&](DosFs& dfs, int i) {
    auto t0 = Clock::now();
    std::unique_ptr<ReadFile> f;
    char block[1024];
    if (dfs.openRead(dir + fileName(i % files), &f) != dos::kOk || f->readAt(block, sizeof block, 0) <= 0) std::exit(3);
    return msSince(t0);
  };
  int at = (round * 7919) % files;
  {
    DosFs dfs(start);
    out.firstPage.push_back(pageOf(dfs, at));
    out.page.push_back(pageOf(dfs, at + 5000));
  }
  {
    DosFs dfs(start);
    out.firstTag.push_back(tagOf(dfs, at + 17));
    out.tag.push_back(tagOf(dfs, at + 9001));
  }
  {
    DosFs dfs(start);
    out.firstSend.push_back(sendOf(dfs, at + 33));
    out.send.push_back(sendOf(dfs, at + 4242));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--build") return buildOnce(argv[2], argv[3], false);
  if (argc == 4 && std::string(argv[1]) == "--build-image") return buildOnce(argv[2], argv[3], true);
  int files = argc > 1 ? std::atoi(argv[1]) : 10000;
  int rounds = argc > 2 ? std::atoi(argv[2]) : 9;
  int lookupFiles = argc > 3 ? std::atoi(argv[3]) : 100000;
  if (files < 1 || rounds < 1 || lookupFiles < 100) return 2;
  if (std::system("command -v genisoimage > /dev/null 2>&1") != 0) {
    std::fprintf(stderr, "genisoimage is not installed (scripts/setup.sh installs it)\n");
    return 1;
  }
  const std::string self = fs::read_symlink("/proc/self/exe");
  fs::path top = fs::temp_directory_path() / ("image_dir_bench." + std::to_string(::getpid()));
  fs::create_directories(top / "home");

  makeTree(top / "disc", files);
  const std::string iso = (top / "disc.iso").string();
  if (std::system(("genisoimage -quiet -R -o \"" + iso + "\" \"" + (top / "disc").string() + "\"").c_str()) != 0)
    return 1;
  std::printf("build of one directory of %d files, %d rounds taking turns:\n", files, rounds);
  runChild({self, "--build", (top / "disc").string(), (top / "home").string()});
  runChild({self, "--build-image", iso, (top / "home").string()});
  std::vector<double> tree, image, ratio;
  for (int r = 0; r < rounds; ++r) {
    tree.push_back(runChild({self, "--build", (top / "disc").string(), (top / "home").string()}));
    image.push_back(runChild({self, "--build-image", iso, (top / "home").string()}));
    ratio.push_back(image.back() / tree.back());
  }
  print("build from the directory drive", spreadOf(tree));
  print("build from the image", spreadOf(image));
  Spread r = spreadOf(ratio);
  std::printf("%-44s median %9.3f     (%.3f to %.3f)  goal <= 1.2\n", "image / directory, round by round", r.median,
              r.low, r.high);

  fs::remove_all(top / "disc");
  makeTree(top / "big", lookupFiles);
  const std::string bigIso = (top / "big.iso").string();
  if (std::system(("genisoimage -quiet -R -o \"" + bigIso + "\" \"" + (top / "big").string() + "\"").c_str()) != 0)
    return 1;
  fs::remove_all(top / "big");
  fs::create_directories(top / "start/dosdevices");
  fs::create_symlink(bigIso, top / "start/dosdevices/e:");
  Lookups l;
  for (int round = 0; round < rounds; ++round) lookupRound((top / "start").string(), lookupFiles, round, l);
  std::printf("\nan image directory of %d files, in process, %d rounds (goal: each <= 50 ms):\n", lookupFiles, rounds);
  print("a page (22 names), the image opened afresh", spreadOf(l.firstPage));
  print("a page (22 names), the directory worked on", spreadOf(l.page));
  print("a tag (found, sized), the image afresh", spreadOf(l.firstTag));
  print("a tag, the directory worked on", spreadOf(l.tag));
  print("start of a download, the image afresh", spreadOf(l.firstSend));
  print("start of a download, the directory worked on", spreadOf(l.send));
  fs::remove_all(top);
  return 0;
}
