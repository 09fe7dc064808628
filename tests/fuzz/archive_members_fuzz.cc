// Any bytes as an archive a caller asks to view, in every format the reader
// takes (ZIP, LZH, ARJ, ARC): listing it never crashes, every listed member
// maps to a line, and unpacking a member writes at most one plain file, under
// its bare name, inside the work folder, and never more than the limit (a
// header that lies about its size included). Members libzip and liblhasa do
// not decode go through the real external decoder, with its limits on.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "platform/archive/archive_reader.h"
#include "platform/fs/read_file.h"

namespace {

constexpr std::uint64_t kLimit = 64 * 1024;

// The entries of dir, removed after counting; each must be a regular file
// named `name`.
int checkAndEmpty(const std::string& dir, const std::string& name) {
  int count = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    kestamor::fuzz::require(e.is_regular_file() && !e.is_symlink(), "only plain files are unpacked");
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
  std::string archive = kestamor::fuzz::writeScratch("KESTA1.ARC", {reinterpret_cast<const char*>(data), size});
  std::string work = (kestamor::fuzz::scratch().path() / "WORK1").string();
  std::filesystem::create_directories(work);
  kestamor::DecoderSettings decoder;
  decoder.limits.fileBytes = kLimit;
  decoder.limits.cpuSeconds = 1;
  decoder.limits.wallSeconds = 3;  // three decoder runs at most stay inside the run's time-out

  // Read as the viewer reads it: through a ReadFile, where it lies.
  std::unique_ptr<kestamor::ReadFile> file;
  require(kestamor::openLinuxForReading(archive, &file) == 0, "the scratch file opens");
  kestamor::ArchiveListing listing = kestamor::listArchive(*file);
  require(listing.lines.size() == listing.memberIndex.size(), "one member index per line");
  require(listing.lines.size() <= 400, "a listing has 400 lines at most");
  require(listing.lines.empty() || listing.lines.size() >= 4 || listing.lines.size() == 400,
          "a listing has its header and totals");
  int members = 0, external = 0;
  for (std::size_t i = 0; i < listing.lines.size(); ++i) {
    std::int64_t index = listing.memberIndex[i];
    if (index < 0) continue;
    require(i >= 2, "members lie below the header");
    if (++members > 16) break;  // a few are enough to show the rule
    // The external decoder is a process per member: a few per input.
    bool slow = listing.lines[i].find("Shrunk") != std::string::npos ||
                listing.lines[i].find("Implode") != std::string::npos || listing.format == kestamor::ArchiveFormat::arj ||
                listing.format == kestamor::ArchiveFormat::arc;
    if (slow && ++external > 2) continue;
    std::string written;
    kestamor::ArchiveResult r = kestamor::extractArchiveMember(*file, index, work, kLimit, decoder, &written);
    require(!written.empty() && written == kestamor::bareMemberName(written), "the written name is bare");
    int files = checkAndEmpty(work, written);
    require(files <= 1, "one member, one file");
    require(r == kestamor::ArchiveResult::ok || files == 0, "a failed extraction leaves nothing behind");
  }
  // A member the listing did not show is refused, whatever its index.
  std::string none;
  require(kestamor::extractArchiveMember(*file, -1, work, kLimit, decoder, &none) != kestamor::ArchiveResult::ok,
          "index -1 is no member");
  checkAndEmpty(work, none);
  // The description reader leaves nothing either.
  std::optional<std::string> diz = kestamor::readDescriptionMember(*file, 1000, work, decoder);
  require(!diz || diz->size() <= 1000, "a description is cut to its limit");
  require(std::filesystem::is_empty(work), "the description reader leaves nothing");
  return 0;
}
