/*
 * Asks git for the tracked sample files and copies them one by one, or copies the whole folder
 * when that list is empty. The target folder doubles as scratch space for git's output, so it has
 * to exist before the listing runs, and the listing file is removed before copying begins.
 */
#include "support/sample_start.h"

#include <string_view>
#include <vector>

#include "support/processes.h"

namespace kestamor::test {
namespace fs = std::filesystem;

namespace {

// The paths git tracks under examples/start, relative to it; empty when git
// cannot tell.
std::vector<fs::path> trackedSampleFiles(const fs::path& source, const fs::path& scratch) {
  RunResult listed =
      runProgram({"git", "-C", source.string(), "ls-files", "-z", "--", "examples/start"}, scratch / "tracked.lst");
  std::vector<fs::path> files;
  if (listed.status != 0) return files;
  const std::string_view prefix = "examples/start/";
  std::string_view rest = listed.out;
  // With -z git ends each name with a NUL and quotes none, so "examples/start/a\0" yields "a" and
  // leaves rest empty. A last name without a NUL ends the loop.
  while (!rest.empty()) {
    std::size_t end = rest.find('\0');
    std::string_view name = rest.substr(0, end);
    if (name.substr(0, prefix.size()) == prefix) files.emplace_back(std::string(name.substr(prefix.size())));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return files;
}

}  // namespace

void copySampleStart(const fs::path& to, const fs::path& source) {
  const fs::path from = source / "examples" / "start";
  fs::create_directories(to);
  std::vector<fs::path> files = trackedSampleFiles(source, to);
  fs::remove(to / "tracked.lst");
  if (files.empty()) {
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks |
                           fs::copy_options::overwrite_existing);
    return;
  }
  for (const fs::path& file : files) {
    const fs::path src = from / file;
    const fs::path dst = to / file;
    fs::create_directories(dst.parent_path());
    // Links are tested first because exists() follows them and would skip a link whose target is
    // missing.
    if (fs::is_symlink(fs::symlink_status(src)))
      fs::copy_symlink(src, dst);
    else if (fs::exists(src))  // a tracked file deleted in the working tree is not there to copy
      fs::copy_file(src, dst, fs::copy_options::overwrite_existing);
  }
}

}  // namespace kestamor::test
