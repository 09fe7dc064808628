// Any bytes as a disc image behind a drive link: opening it, walking every
// directory it lists and reading every file never crashes and never hangs;
// each file reads as many bytes as its size says, or fails alone; listings
// hold only names the resolver finds again. The first byte picks the form:
// a plain image, a .cue sheet with a raw MODE1/2352 .bin, or a raw .bin on
// its own. The image's first 16 sectors (the system area, unused by ISO
// 9660) are zeros and not part of the input, so a small volume fits.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/fs/dos_fs.h"
#include "platform/fs/dos_match.h"
#include "platform/fs/read_file.h"

namespace {

namespace fs = std::filesystem;
using kestamor::DosFs;
using kestamor::ReadFile;
using kestamor::fuzz::require;

constexpr std::size_t kSector = 2048;
constexpr int kMaxFiles = 64;

std::string rawSectors(const std::string& image) {
  std::string out;
  for (std::size_t at = 0, lsn = 0; at < image.size(); at += kSector, ++lsn) {
    std::string sector(2352, '\0');
    for (int i = 1; i <= 10; ++i) sector[static_cast<std::size_t>(i)] = '\xff';
    std::size_t address = lsn + 150;
    auto bcd = [](std::size_t v) { return static_cast<char>((v / 10) * 16 + v % 10); };
    sector[12] = bcd(address / (60 * 75));
    sector[13] = bcd((address / 75) % 60);
    sector[14] = bcd(address % 75);
    sector[15] = 1;
    sector.replace(16, std::min(kSector, image.size() - at), image, at, std::min(kSector, image.size() - at));
    out += sector;
  }
  return out;
}

void walk(const DosFs& dfs, const std::string& dir, int depth, int* files) {
  std::vector<DosFs::DirEntry> entries;
  if (dfs.listDirectory(dir, &entries) != kestamor::dos::kOk) return;
  // Names a damaged directory holds twice (also as "X" and "x;1") lead to
  // one of them only; the properties hold for names held once.
  auto unique = [&](const std::string& name) {
    return std::count_if(entries.begin(), entries.end(), [&](const DosFs::DirEntry& o) {
             return kestamor::equalsIgnoringCase(o.name, name);
           }) == 1;
  };
  for (const DosFs::DirEntry& e : entries) {
    if (*files >= kMaxFiles) return;
    std::string path = dir + "\\" + e.name;
    if (e.directory) {
      if (depth < 4) walk(dfs, path, depth + 1, files);
      continue;
    }
    ++*files;
    // Names the resolver reads otherwise ("*", "\\", a trailing blank, "..")
    // are no names a catalogue can give.
    bool plain = unique(e.name) && e.name.find_first_of("*?\\/") == std::string::npos && e.name.back() != ' ' &&
                 e.name != "." && e.name != ".." && e.name.find('\0') == std::string::npos;
    if (plain) require(dfs.fileExists(path), "a listed file is found again by its name");
    std::unique_ptr<ReadFile> f;
    if (dfs.openRead(path, &f) != kestamor::dos::kOk) continue;
    if (plain) require(f->size() == e.size, "the open file has the listed size");
    std::vector<char> buf(64 * 1024);
    std::int64_t at = 0;
    while (at < f->size()) {
      std::ptrdiff_t n = f->readAt(buf.data(), buf.size(), at);
      if (n < 0) break;
      require(n > 0, "a read before the end brings bytes");
      at += n;
    }
    require(at <= f->size(), "no read goes past the end");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int form = data[0] % 3;
  std::string image(16 * kSector, '\0');
  image.append(reinterpret_cast<const char*>(data) + 1, size - 1);

  const fs::path start = kestamor::fuzz::scratch().path() / "start";
  fs::create_directories(start / "dosdevices");
  fs::remove(start / "dosdevices" / "e:");
  std::string target;
  if (form == 0) {
    target = kestamor::fuzz::writeScratch("disc.iso", image);
  } else {
    std::string bin = kestamor::fuzz::writeScratch("disc.bin", rawSectors(image));
    target = bin;
    if (form == 1)
      target = kestamor::fuzz::writeScratch("disc.cue", "FILE \"disc.bin\" BINARY\r\n  TRACK 01 MODE1/2352\r\n"
                                                        "    INDEX 01 00:00:00\r\n");
  }
  fs::create_symlink(target, start / "dosdevices" / "e:");

  DosFs dfs(start.string());
  int files = 0;
  walk(dfs, "E:", 0, &files);
  dfs.fileExists("E:\\*.*");
  dfs.directoryExists("E:\\..\\..");
  std::unique_ptr<ReadFile> f;
  dfs.openRead("E:\\README.TXT", &f);
  return 0;
}
