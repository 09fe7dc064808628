// catalog_build_bench: kestamor-catalog's build on a disc of ZIP archives
// that each carry a FILE_ID.DIZ, against the sensible shell way of reading
// the same texts, one `unzip -p "DIR/*.ZIP" FILE_ID.DIZ` per directory, in
// the same run (medians of rounds taking turns, with their spread); then
// the builder's peak memory on discs of growing size. The same disc is also
// mastered as an image (with genisoimage, when installed) and built from
// the image, read in place as the door reads an image drive.
//
//   ./build/catalog_build_bench [archives] [rounds]    # defaults: 1000, 3
//
// The disc holds `archives` ZIPs of 10 members (FILE_ID.DIZ and nine small
// files), 100 to a directory (001A, 002A, ...). Each build runs in a fresh
// process (this program started again), so its peak resident memory is its
// own.
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "catalog_bench.h"
#include "catalog/catalogue_build.h"
#include "catalog/disc_layout.h"
#include "catalog/disc_reader.h"

namespace fs = std::filesystem;
using namespace kestamor;

namespace {

constexpr int kPerDirectory = 100;

std::string dirName(int n) { return numberedName(n); }

void makeDisc(const fs::path& root, int archives) {
  std::string diz = "SOME TOOL v1.0 - a program that does a useful thing\r\n"
                    "for the sysop and the caller alike, with docs.\r\n"
                    "[1/1] Shareware, register for more features\r\n";
  std::string member(2000, 'x');
  for (int i = 0; i < archives; ++i) {
    fs::path d = root / dirName(i / kPerDirectory + 1);
    fs::create_directories(d);
    char name[16];
    std::snprintf(name, sizeof name, "T%07d.ZIP", i);
    int err = 0;
    zip_t* z = zip_open((d / name).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (z == nullptr) std::exit(1);
    zip_file_add(z, "FILE_ID.DIZ", zip_source_buffer(z, diz.data(), diz.size(), 0), 0);
    for (int m = 1; m < 10; ++m) {
      std::string mname = "PART" + std::to_string(m) + ".DAT";
      zip_file_add(z, mname.c_str(), zip_source_buffer(z, member.data(), member.size(), 0), 0);
    }
    if (zip_close(z) != 0) std::exit(1);
  }
}

// The child: one build of the disc at root (a directory, or an image when
// image) into home/DESC1; 2 when not every file's text came from its archive.
int buildOnce(const std::string& root, const std::string& home, bool image) {
  BuildSummary summary;
  if (!bench::buildDisc(root, home, image, summary)) return 1;
  return summary.fromArchive == static_cast<int>(summary.counts.filesDone) ? 0 : 2;
}

using bench::Run;
using bench::runChild;

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--build") return buildOnce(argv[2], argv[3], false);
  if (argc == 4 && std::string(argv[1]) == "--build-image") return buildOnce(argv[2], argv[3], true);
  int archives = argc > 1 ? std::atoi(argv[1]) : 1000;
  int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  if (archives < 1 || rounds < 1) return 2;
  const std::string self = fs::read_symlink("/proc/self/exe");
  fs::path top = fs::temp_directory_path() / ("catalog_bench." + std::to_string(::getpid()));
  fs::create_directories(top / "home");
  makeDisc(top / "disc", archives);
  std::printf("disc: %d archives of 10 files (%d files), %d directories\n", archives, archives * 10,
              (archives + kPerDirectory - 1) / kPerDirectory);

  // unzip expands the quoted wildcard itself: one process per directory.
  const std::string loop =
      "for d in \"$1\"/*/; do unzip -p \"$d*.ZIP\" FILE_ID.DIZ > /dev/null || exit 1; done";
  bool haveUnzip = std::system("command -v unzip > /dev/null 2>&1") == 0;
  const std::string iso = (top / "disc.iso").string();
  const std::string master = "genisoimage -quiet -R -J -o \"" + iso + "\" \"" + (top / "disc").string() + "\"";
  bool haveImage = std::system("command -v genisoimage > /dev/null 2>&1") == 0 && std::system(master.c_str()) == 0;
  // One warm-up each, so all read from the page cache; then taking turns.
  runChild({self, "--build", (top / "disc").string(), (top / "home").string()});
  if (haveImage) runChild({self, "--build-image", iso, (top / "home").string()});
  std::vector<double> builds, loops, images, ratios, imageRatios;
  long imageRss = 0;
  long rss = 0;
  for (int r = 0; r < rounds; ++r) {
    Run b = runChild({self, "--build", (top / "disc").string(), (top / "home").string()});
    if (b.status != 0) {
      std::fprintf(stderr, "the build failed (%d)\n", b.status);
      return 1;
    }
    builds.push_back(b.ms);
    rss = b.maxRssKb;
    if (haveImage) {
      Run i = runChild({self, "--build-image", iso, (top / "home").string()});
      if (i.status != 0) {
        std::fprintf(stderr, "the build from the image failed (%d)\n", i.status);
        return 1;
      }
      images.push_back(i.ms);
      imageRss = i.maxRssKb;
    }
    if (haveUnzip) {
      Run l = runChild({"/bin/sh", "-c", loop, "sh", (top / "disc").string()});
      if (l.status != 0) {
        std::fprintf(stderr, "the unzip loop failed (%d)\n", l.status);
        return 1;
      }
      loops.push_back(l.ms);
      ratios.push_back(b.ms / l.ms);
      if (haveImage) imageRatios.push_back(images.back() / l.ms);
    }
  }
  auto spread = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    char text[96];
    std::snprintf(text, sizeof text, "%9.3f  (%.3f to %.3f)", v[v.size() / 2], v.front(), v.back());
    return std::string(text);
  };
  std::printf("medians of %d rounds taking turns (lowest to highest):\n", rounds);
  std::printf("kestamor-catalog build, ms:          %s  peak %ld KiB\n", spread(builds).c_str(), rss);
  if (haveImage) {
    std::printf("the same from the disc image, ms:    %s  peak %ld KiB\n", spread(images).c_str(), imageRss);
  } else {
    std::printf("genisoimage is not installed: no build from an image\n");
  }
  if (haveUnzip) {
    std::printf("one unzip -p per directory, ms:      %s\n", spread(loops).c_str());
    std::printf("build / unzip, round by round:       %s  goal <= 1.0\n", spread(ratios).c_str());
    if (haveImage) std::printf("image build / unzip, round by round: %s\n", spread(imageRatios).c_str());
  } else {
    std::printf("unzip is not installed: no loop to compare with\n");
  }

  // Peak memory as the disc grows: directories of the same size, more of them.
  std::printf("\npeak memory of one build by disc size:\n");
  for (int factor : {1, 2, 4}) {
    const int n = std::min(archives * factor, 99 * kPerDirectory);
    fs::path disc = top / ("disc" + std::to_string(factor));
    makeDisc(disc, n);
    Run b = runChild({self, "--build", disc.string(), (top / "home").string()});
    std::printf("  %5d archives (%6d files) in %2d directories: %6ld KiB, %8.1f ms\n", n, n * 10,
                (n + kPerDirectory - 1) / kPerDirectory, b.maxRssKb, b.ms);
    fs::remove_all(disc);
  }
  fs::remove_all(top);
  return 0;
}
