// image_drives: a library served from disc images, through the real door.
//
// - start-up: from fork to the CD menu's field marker, for the sample (three
//   CDs on folder drives), for a CDKEST.CFG of 2,000 CDs on the sample's
//   folder drives, and for the same 2,000 CDs on 23 drives D: to Z: that are
//   each a disc image (an ISO of the sample's first disc, made with
//   genisoimage). Images are opened only when a caller uses their drive, so
//   the last two should not differ;
// - memory: the resident set a process gains for each image it opens and
//   reads a file from (the file layer keeps at most eight open).
//
// Usage: image_drives [rounds] [path/to/kestamor] [path/to/examples/start]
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
#include <memory>
#include <string>
#include <vector>

#include "bench_door.h"
#include "platform/fs/dos_fs.h"

namespace fs = std::filesystem;

namespace {

struct Run {
  double menuS = -1;  // wall seconds from fork to the CD menu; negative: never came
  double cpuS = 0;    // the door's user and system CPU for the whole run
};

// Starts "kestamor 1" in start with COM1 on a fresh pty, waits for the CD
// menu and quits with Q.
Run startUp(const std::string& door, const fs::path& start) {
  Run run;
  const double t0 = bench::monoS();
  const bench::StartedDoor started = bench::startDoorOnPty(door, start);
  if (started.pid < 0) return run;
  const int master = started.master;
  pid_t pid = started.pid;
  std::string seen;
  while (bench::monoS() - t0 < 60) {
    if (seen.find(bench::kMenuReady) != std::string::npos) {
      run.menuS = bench::monoS() - t0;
      break;
    }
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 1000) <= 0) continue;
    char buf[65536];
    ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;
    seen.append(buf, static_cast<std::size_t>(n));
  }
  if (::write(master, "Q", 1) != 1) std::perror("write");
  for (double end = bench::monoS() + 20; bench::monoS() < end;) {  // read until the door ends
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 200) > 0) {
      char buf[4096];
      if (::read(master, buf, sizeof buf) <= 0) break;
    }
    int status = 0;
    rusage u{};
    if (::wait4(pid, &status, WNOHANG, &u) == pid) {
      pid = -1;
      run.cpuS = static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
                 static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
      break;
    }
  }
  for (double end = bench::monoS() + 5; pid > 0 && bench::monoS() < end; ::poll(nullptr, 0, 5)) {
    int status = 0;
    rusage u{};
    if (::wait4(pid, &status, WNOHANG, &u) == pid) {
      pid = -1;
      run.cpuS = static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
                 static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    }
  }
  if (pid > 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  ::close(master);
  return run;
}

void write(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The sample's 14 settings, then n CDs on the drives of `drives`, in turn.
void table(const fs::path& start, int n, const std::string& drives) {
  std::ifstream in(start / "CDKEST.CFG", std::ios::binary);
  std::string line, out;
  for (int i = 0; i < 14 && std::getline(in, line); ++i) out += line + "\n";
  for (int i = 1; i <= n; ++i) {
    std::string title = "Disc number " + std::to_string(i);
    title.resize(32, ' ');
    out += title + "    10 " + drives[static_cast<std::size_t>(i - 1) % drives.size()] + ":\\\r\n";
  }
  write(start / "CDKEST.CFG", out);
}

long residentKb() {
  std::ifstream in("/proc/self/statm");
  long pages = 0, resident = 0;
  in >> pages >> resident;
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace

int main(int argc, char** argv) {
  const auto args = bench::parseArgs(argc, argv, 5, "image_drives [rounds] [kestamor] [examples/start]");
  if (!args) return 2;
  const int rounds = args->count;
  const std::string& door = args->door;
  const fs::path& sample = args->sample;
  std::string tmpl = (fs::temp_directory_path() / "kestamor-images-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) return 1;
  const fs::path work = tmpl;

  const fs::path iso = work / "disc1.iso";
  std::string make = "genisoimage -quiet -J -R -o '" + iso.string() + "' '" + (sample / "CDS" / "DISC1").string() + "'";
  if (std::system(make.c_str()) != 0) {
    std::fprintf(stderr, "image_drives: genisoimage failed (scripts/setup.sh installs it)\n");
    return 1;
  }

  const fs::path three = work / "three", folders = work / "folders", images = work / "images";
  for (const fs::path& p : {three, folders, images})
    fs::copy(sample, p, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  table(folders, 2000, "DE");
  std::string letters;
  for (char c = 'd'; c <= 'z'; ++c) {
    letters += static_cast<char>(c - 'a' + 'A');
    fs::path link = images / "dosdevices" / (std::string(1, c) + ":");
    fs::remove(link);
    fs::path copy = work / (std::string("disc-") + c + ".iso");
    fs::copy_file(iso, copy);
    fs::create_symlink(copy, link);
  }
  table(images, 2000, letters);

  // Wall time: the best round. CPU: the mean of the rounds (one run takes a
  // few clock ticks, below the accounting's step).
  double best[3] = {1e9, 1e9, 1e9}, cpu[3] = {0, 0, 0};
  const fs::path runs[3] = {three, folders, images};
  for (int r = 0; r < rounds; ++r)
    for (int k = 0; k < 3; ++k) {
      Run run = startUp(door, runs[k]);
      if (run.menuS < 0) {
        std::fprintf(stderr, "image_drives: no CD menu in %s\n", runs[k].c_str());
        return 1;
      }
      best[k] = std::min(best[k], run.menuS);
      cpu[k] += run.cpuS / rounds;
    }
  std::printf("%-44s %12s %14s\n", "start-up", "to menu, s", "run CPU, s");
  std::printf("%-44s %12.4f %14.4f\n", "sample: 3 CDs on folder drives", best[0], cpu[0]);
  std::printf("%-44s %12.4f %14.4f\n", "2,000 CDs on folder drives D: and E:", best[1], cpu[1]);
  std::printf("%-44s %12.4f %14.4f\n", "2,000 CDs on 23 image drives D: to Z:", best[2], cpu[2]);
  std::printf("%-44s %12.3f %14.3f\n", "ratio images / folders (2,000 CDs)", best[2] / best[1], cpu[2] / cpu[1]);
  std::printf("%-44s %12.3f %14.3f\n", "ratio 2,000 CDs on images / sample", best[2] / best[0], cpu[2] / cpu[0]);

  // Memory: open and read from one image after another in this process.
  kestamor::DosFs dfs(images.string());
  std::vector<std::unique_ptr<kestamor::ReadFile>> files;
  long before = residentKb();
  const int opened = 8;
  for (int i = 0; i < opened; ++i) {
    std::string path = std::string(1, letters[static_cast<std::size_t>(i)]) + ":\\001A\\README.TXT";
    files.emplace_back();
    if (dfs.openRead(path, &files.back()) != 0) {
      std::fprintf(stderr, "image_drives: cannot open %s\n", path.c_str());
      return 1;
    }
    char buf[512];
    files.back()->readAt(buf, sizeof buf, 0);
  }
  long after = residentKb();
  std::printf("%-44s %12.1f\n", "resident kB per open image (8, a file read)",
              static_cast<double>(after - before) / opened);
  std::printf("%-44s %12zu\n", "images open", dfs.openImageCount());

  fs::remove_all(work);
  return 0;
}
