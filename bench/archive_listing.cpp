// The viewer's listing of a ZIP with very many members: its peak memory.
// Writes an archive of N stored one-byte members (default 300,000) to a
// temporary file, then lists it in a fresh process of this program, which
// prints its peak resident size before and after the listing.
//   ./build/archive_listing [members]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/archive/archive_reader.h"

namespace {

long peakKiB() {
  struct rusage u {};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

void le16(std::FILE* f, unsigned v) {
  std::fputc(static_cast<int>(v & 0xFF), f);
  std::fputc(static_cast<int>((v >> 8) & 0xFF), f);
}
void le32(std::FILE* f, std::uint32_t v) {
  le16(f, v & 0xFFFF);
  le16(f, v >> 16);
}

// Local headers first, then the central directory, streamed to the file.
void writeArchive(const std::string& path, std::uint32_t members) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  constexpr std::uint32_t kCrcOfA = 0xE8B7BE43u;  // CRC-32 of "a"
  auto nameOf = [](std::uint32_t i) { return "F" + std::to_string(i) + ".TXT"; };
  std::uint32_t offset = 0;
  for (int pass = 0; pass < 2; ++pass) {
    std::uint32_t at = 0;
    std::uint32_t centralStart = offset;
    for (std::uint32_t i = 0; i < members; ++i) {
      std::string name = nameOf(i);
      le32(f, pass == 0 ? 0x04034b50 : 0x02014b50);
      if (pass == 1) le16(f, 20);
      le16(f, 20);
      le16(f, 0);
      le16(f, 0);  // stored
      le16(f, 0);
      le16(f, 0x21);
      le32(f, kCrcOfA);
      le32(f, 1);
      le32(f, 1);
      le16(f, static_cast<unsigned>(name.size()));
      le16(f, 0);
      if (pass == 1) {
        le16(f, 0);
        le16(f, 0);
        le16(f, 0);
        le32(f, 0);
        le32(f, at);
      }
      std::fputs(name.c_str(), f);
      if (pass == 0) std::fputc('a', f);
      at += 30 + static_cast<std::uint32_t>(name.size()) + 1;
    }
    if (pass == 0) offset = at;
    if (pass == 1) {
      long end = std::ftell(f);
      if (members > 0xFFFF) {  // more members than the end record counts: the ZIP64 records
        le32(f, 0x06064b50);
        le32(f, 44);
        le32(f, 0);
        le16(f, 45);
        le16(f, 45);
        le32(f, 0);
        le32(f, 0);
        for (int i = 0; i < 2; ++i) {
          le32(f, members);
          le32(f, 0);
        }
        le32(f, static_cast<std::uint32_t>(end) - centralStart);
        le32(f, 0);
        le32(f, centralStart);
        le32(f, 0);
        le32(f, 0x07064b50);
        le32(f, 0);
        le32(f, static_cast<std::uint32_t>(end));
        le32(f, 0);
        le32(f, 1);
      }
      le32(f, 0x06054b50);
      le16(f, 0);
      le16(f, 0);
      le16(f, members > 0xFFFF ? 0xFFFF : members);
      le16(f, members > 0xFFFF ? 0xFFFF : members);
      le32(f, static_cast<std::uint32_t>(end) - centralStart);
      le32(f, centralStart);
      le16(f, 0);
    }
  }
  std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--list") {
    long before = peakKiB();
    kestamor::ArchiveListing l = kestamor::listArchive(argv[2]);
    std::printf("lines %zu, peak before %ld KiB, after %ld KiB\n", l.lines.size(), before, peakKiB());
    return 0;
  }
  std::uint32_t members = argc > 1 ? static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 300000;
  char dir[] = "/tmp/archive-listing-XXXXXX";
  if (::mkdtemp(dir) == nullptr) return 1;
  std::string path = std::string(dir) + "/MANY.ZIP";
  writeArchive(path, members);
  std::printf("%u members\n", members);
  std::fflush(stdout);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::execl("/proc/self/exe", argv[0], "--list", path.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::unlink(path.c_str());
  ::rmdir(dir);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
