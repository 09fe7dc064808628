// Hostile paths (typed names, catalogue lines, configuration values) through
// the DOS path resolver: a drive-relative or rooted path never leads outside
// the drive it is on (".." stops at the drive's root), changing directories
// keeps the current directory on a drive, and the existence tests and
// wildcard matching finish on any pattern.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_support.h"
#include "platform/fs/dos_fs.h"

namespace {

struct Tree {
  std::string start, disc;
  Tree() {
    namespace fs = std::filesystem;
    const auto& root = kestamor::fuzz::scratch().path();
    fs::create_directories(root / "start/dosdevices");
    fs::create_directories(root / "start/HOME/DESC1");
    fs::create_directories(root / "disc/001A/sub");
    fs::create_directories(root / "outside");
    kestamor::fuzz::writeScratch("start/HOME/DESC1/DIR1", "x");
    kestamor::fuzz::writeScratch("disc/001A/GAME.ZIP;1", "x");
    kestamor::fuzz::writeScratch("disc/001A/readme.txt", "x");
    kestamor::fuzz::writeScratch("outside/SECRET", "x");
    fs::create_directory_symlink(root / "disc", root / "start/dosdevices/e:");
    fs::create_directory_symlink(root / "missing", root / "start/dosdevices/f:");
    start = (root / "start").string();
    disc = fs::canonical(root / "disc").string();
  }
};

bool under(const std::string& path, const std::string& root) {
  return path.compare(0, root.size(), root) == 0 && (path.size() == root.size() || path[root.size()] == '/');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kestamor::fuzz::require;
  static const Tree tree;
  FuzzedDataProvider in(data, size);
  kestamor::DosFs fs(tree.start);
  while (in.remaining_bytes() > 0) {
    int op = in.ConsumeIntegralInRange<int>(0, 3);
    std::string path = in.ConsumeRandomLengthString(256);
    bool linux = !path.empty() && path[0] == '/';
    switch (op) {
      case 0:
        // Linux paths leave every drive by design; the sysop types those.
        if (!linux) fs.changeDirectory(path);
        break;
      case 1:
        fs.selectDrive(path.empty() ? 'C' : path[0]);
        break;
      default: {
        int code = -1;
        std::string r = fs.resolve(path, &code);
        require(r.empty() == (code != 0), "a path resolves or gives a code");
        if (!r.empty() && !linux)
          require(under(r, tree.start) || under(r, tree.disc), "a DOS path stays on its drive");
        fs.fileExists(path);
        fs.directoryExists(path);
        break;
      }
    }
    require(under(fs.currentDir(), tree.start) || under(fs.currentDir(), tree.disc), "the current directory is on a drive");
  }
  return 0;
}
