// Any bytes as an archive a caller asks to view: listing it never crashes,
// every listed member maps to a line, and extracting any member writes at
// most one plain file, under its bare name, inside the work folder, and
// never more than the limit (a header that lies about its size included).
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz_support.h"
#include "platform/zip_archive.h"

namespace {

constexpr std::uint64_t kLimit = 64 * 1024;

// The entries of dir other than "." and "..", removed after counting; each
// must be a regular file named `name`.
int checkAndEmpty(const std::string& dir, const std::string& name) {
  int count = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    kestamor::fuzz::require(e.is_regular_file() && !e.is_symlink(), "only plain files are extracted");
    kestamor::fuzz::require(e.path().filename() == name, "a member is written under its bare name");
    kestamor::fuzz::require(std::filesystem::file_size(e.path()) <= kLimit, "no member grows past the limit");
    std::filesystem::remove(e.path());
    ++count;
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kestamor::fuzz::require;
  std::string archive = kestamor::fuzz::writeScratch("KESTA1.ZIP", {reinterpret_cast<const char*>(data), size});
  std::string work = (kestamor::fuzz::scratch().path() / "WORK1").string();
  std::filesystem::create_directories(work);

  kestamor::ZipListing listing = kestamor::listZip(archive);
  require(listing.lines.size() == listing.memberIndex.size(), "one member index per line");
  require(listing.lines.empty() || listing.lines.size() >= 4, "a listing has its header and totals");
  int members = 0;
  for (std::size_t i = 0; i < listing.lines.size(); ++i) {
    std::int64_t index = listing.memberIndex[i];
    if (index < 0) continue;
    require(i >= 2 && i + 2 < listing.lines.size(), "members lie between the header and the totals");
    if (++members > 64) break;  // a few are enough to show the rule
    std::string written;
    kestamor::ZipResult r = kestamor::extractMember(archive, index, work, kLimit, &written);
    require(!written.empty() && written == kestamor::bareMemberName(written), "the written name is bare");
    int files = checkAndEmpty(work, written);
    require(files <= 1, "one member, one file");
    require(r == kestamor::ZipResult::ok || files == 0, "a failed extraction leaves nothing behind");
  }
  // A member the listing did not show is refused, whatever its index.
  std::string none;
  require(kestamor::extractMember(archive, -1, work, kLimit, &none) != kestamor::ZipResult::ok, "index -1 is no member");
  checkAndEmpty(work, none);
  return 0;
}
