// Paging through a file list: the time per page and the lines held in memory
// do not grow with the length of the list, because it is read as a stream.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "catalog/catalogue.h"
#include "catalog/file_list_stream.h"
#include "platform/fs/dos_fs.h"

namespace {

using Clock = std::chrono::steady_clock;

void writeList(const std::filesystem::path& path, int lines) {
  std::ofstream out(path, std::ios::binary);
  for (int i = 1; i <= lines; ++i) {
    out << "FILE" << i << ".ZIP       12345  01-02-95  A description of file number " << i << "\r\n";
    if (i % 3 == 0) out << "                               | and a second line\r\n";
  }
}

struct Result {
  double microsPerPage;
  std::size_t maxLinesHeld;
  std::size_t pages;
};

Result pageThrough(const kestamor::DosFs& fs, const std::string& name, std::size_t pageLimit) {
  kestamor::FileListStream s;
  if (s.open(fs, name, true) != 0) {
    std::fprintf(stderr, "cannot open %s\n", name.c_str());
    std::exit(1);
  }
  std::vector<std::string> page;
  Result r{0, 0, 0};
  auto start = Clock::now();
  do {
    s.nextPage(page);
    // What showing the page costs: the display lines and their fields.
    for (const std::string& line : page) {
      volatile std::size_t n = kestamor::splitDisplayLine(kestamor::fileDisplayLine(line)).name.size();
      (void)n;
    }
    r.maxLinesHeld = std::max(r.maxLinesHeld, page.size());
    ++r.pages;
  } while (s.more() && r.pages < pageLimit);
  auto took = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  r.microsPerPage = took / static_cast<double>(r.pages);
  return r;
}

long maxRssKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

}  // namespace

int main() {
  char templ[] = "/tmp/kestamor-bench-XXXXXX";
  if (::mkdtemp(templ) == nullptr) return 1;
  std::filesystem::path dir = templ;
  writeList(dir / "DIR100", 100);
  writeList(dir / "DIR100000", 100000);
  kestamor::DosFs fs(dir.string());

  std::printf("%-12s %10s %14s %12s %14s\n", "list", "pages", "us per page", "lines held", "max RSS (kB)");
  for (const char* name : {"DIR100", "DIR100000", "DIR100"}) {
    // The first pages of each list, then every page of it.
    for (std::size_t limit : {std::size_t{5}, static_cast<std::size_t>(-1)}) {
      Result r = pageThrough(fs, (dir / name).string(), limit);
      std::printf("%-12s %10zu %14.2f %12zu %14ld\n", name, r.pages, r.microsPerPage, r.maxLinesHeld, maxRssKb());
    }
  }
  std::filesystem::remove_all(dir);
  return 0;
}
