/*
 * Runs a mastering tool to build ISO images, wraps them in raw sectors, and alters them byte by
 * byte. The functions that edit by name load the whole image into a string, find records by their
 * byte pattern instead of walking the directory tree, overwrite bytes without changing any length,
 * and write the image back over itself. As nothing moves, the sector numbers stored in the image
 * stay valid. makeCueBin copies the ISO as it is at that moment, so edits meant for the bin must
 * come first.
 */
#include "support/disc_images.h"

#include <fstream>
#include <iterator>
#include <vector>

#include "support/processes.h"

namespace kestamor::test {

bool makeIso(const std::filesystem::path& tree, const std::filesystem::path& out, IsoKind kind, std::string* why) {
  std::vector<std::string> argv;
  switch (kind) {
    case IsoKind::level1: argv = {"genisoimage", "-quiet", "-input-charset", "utf-8"}; break;
    case IsoKind::joliet: argv = {"genisoimage", "-quiet", "-input-charset", "utf-8", "-J"}; break;
    case IsoKind::rockRidge: argv = {"genisoimage", "-quiet", "-input-charset", "utf-8", "-R"}; break;
    case IsoKind::level3: argv = {"xorriso", "-as", "mkisofs", "-quiet", "-iso-level", "3", "-J", "-R"}; break;
  }
  argv.insert(argv.end(), {"-V", "TESTDISC", "-o", out.string(), tree.string()});
  RunResult r = runProgram(argv, out.string() + ".log", 60000);
  if (r.status != 0 || !std::filesystem::exists(out)) {
    *why = argv[0] + " failed (status " + std::to_string(r.status) + "); scripts/setup.sh installs it";
    return false;
  }
  return true;
}

namespace {
// Packs two decimal digits into one byte, as sector addresses store them: 59 gives 5 * 16 + 9 =
// 0x59. Holds for 0 to 99.
unsigned char bcd(int v) { return static_cast<unsigned char>((v / 10) * 16 + v % 10); }
}  // namespace

bool makeCueBin(const std::filesystem::path& iso, const std::filesystem::path& cue, const std::filesystem::path& bin,
                std::string* why) {
  std::ifstream in(iso, std::ios::binary);
  std::ofstream out(bin, std::ios::binary | std::ios::trunc);
  if (!in || !out) {
    *why = "cannot open " + iso.string() + " or " + bin.string();
    return false;
  }
  std::vector<char> data(2048);
  // A short last read fails but still has a count, so its bytes get a sector too; the read after
  // it counts 0 and ends the loop.
  for (int lsn = 0; in.read(data.data(), 2048) || in.gcount() > 0; ++lsn) {
    // 16 header bytes and 2048 data bytes leave the last 288 at zero; no error-correction data is
    // computed.
    std::string sector(2352, '\0');
    for (int i = 1; i <= 10; ++i) sector[static_cast<std::size_t>(i)] = '\xff';  // sync: 00, ten FF, 00
    int address = lsn + 150;  // two seconds of lead-in before sector 0
    // Minute, second and frame, 75 frames to a second: sector 4500 has address 4650, which is
    // 01:02:00.
    sector[12] = static_cast<char>(bcd(address / (60 * 75)));
    sector[13] = static_cast<char>(bcd((address / 75) % 60));
    sector[14] = static_cast<char>(bcd(address % 75));
    sector[15] = 1;  // mode 1
    std::copy(data.begin(), data.begin() + in.gcount(), sector.begin() + 16);
    out.write(sector.data(), static_cast<std::streamsize>(sector.size()));
    std::fill(data.begin(), data.end(), '\0');
  }
  std::ofstream sheet(cue, std::ios::trunc);
  // The sheet names the bin without its folder, so both files belong in the same directory.
  sheet << "FILE \"" << bin.filename().string() << "\" BINARY\r\n"
        << "  TRACK 01 MODE1/2352\r\n"
        << "    INDEX 01 00:00:00\r\n";
  if (!out || !sheet) {
    *why = "cannot write " + bin.string() + " or " + cue.string();
    return false;
  }
  return true;
}

namespace {
// Two bytes per character, high byte first, as Joliet stores names: "AB" becomes 00 41 00 42.
// Right for ASCII only.
std::string ucs2(const std::string& ascii) {
  std::string out;
  for (char c : ascii) out += std::string(1, '\0') + c;
  return out;
}
// Sets the flag on each directory record named name (either form), and
// gives the number of records found.
int flagRecords(std::string& image, const std::string& name) {
  int found = 0;
  for (const std::string& form : {name, ucs2(name)}) {
    for (std::size_t at = image.find(form); at != std::string::npos; at = image.find(form, at + 1)) {
      // A record has 33 bytes before its name; an earlier match would make the indexes below wrap
      // around.
      if (at < 33) continue;
      auto nameLength = static_cast<unsigned char>(image[at - 1]);
      auto recordLength = static_cast<unsigned char>(image[at - 33]);
      // The name may carry a ";1" version, 2 bytes or 4 in the two-byte form: a 7-character name
      // passes with length 7 or 9, in Joliet with 14 or 18.
      bool isRecord = (nameLength == form.size() || nameLength == form.size() + (form.size() > name.size() ? 4 : 2)) &&
                      recordLength >= 33 + nameLength;
      if (!isRecord) continue;  // a Rock Ridge name entry, or data
      // Byte 25 of a record holds its flags; 0x80 says that another extent follows.
      image[at - 33 + 25] = static_cast<char>(image[at - 33 + 25] | 0x80);
      ++found;
    }
  }
  return found;
}
// Replaces every occurrence in the image, file contents included, so from should be a name found
// nowhere else. Both names must have the same length, which joinAsExtents checks.
void renameAll(std::string& image, const std::string& from, const std::string& to) {
  for (const auto& [f, t] : {std::pair{from, to}, std::pair{ucs2(from), ucs2(to)}})
    for (std::size_t at = image.find(f); at != std::string::npos; at = image.find(f, at + 1)) image.replace(at, f.size(), t);
}
}  // namespace

bool joinAsExtents(const std::filesystem::path& iso, const std::string& head, const std::string& tail, bool alsoTail,
                   std::string* why) {
  std::ifstream in(iso, std::ios::binary);
  std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  if (head.size() != tail.size() || flagRecords(image, head) == 0 || (alsoTail && flagRecords(image, tail) == 0)) {
    *why = "no directory record of " + head + " or " + tail + " in " + iso.string();
    return false;
  }
  // Must come after the flagging: with the names already equal, flagging head would mark tail's
  // records too and the chain would have no last extent.
  renameAll(image, tail, head);
  std::ofstream out(iso, std::ios::binary | std::ios::trunc);
  out.write(image.data(), static_cast<std::streamsize>(image.size()));
  if (!out) {
    *why = "cannot write " + iso.string();
    return false;
  }
  return true;
}

long long findInFile(const std::filesystem::path& file, const std::string& bytes) {
  std::ifstream in(file, std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t at = all.find(bytes);
  return at == std::string::npos ? -1 : static_cast<long long>(at);
}

// Opening for reading as well keeps the existing contents; an output stream alone would empty the
// file.
void patchFile(const std::filesystem::path& file, long long offset, const std::string& bytes) {
  std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(offset);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace kestamor::test

namespace kestamor::test {

bool pointAtRoot(const std::filesystem::path& iso, const std::string& dir, std::string* why) {
  std::ifstream in(iso, std::ios::binary);
  std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  // The root's record in the primary volume descriptor (sector 16, byte 156):
  // its extent and size, both byte orders, 2 and 10 bytes in.
  constexpr std::size_t kRoot = 16 * 2048 + 156;
  if (image.size() < kRoot + 34) {
    *why = iso.string() + " is too short";
    return false;
  }
  const std::string extentAndSize = image.substr(kRoot + 2, 16);
  int found = 0;
  // The length byte in front keeps longer names out: "SUB" is sought as 03 53 55 42, which
  // "SUBWAY", stored with 06, does not match.
  const std::string named = std::string(1, static_cast<char>(dir.size())) + dir;
  for (std::size_t at = image.find(named); at != std::string::npos; at = image.find(named, at + 1)) {
    if (at < 32) continue;
    // The match begins at the length byte, offset 32 in the record, not at the name as in
    // flagRecords.
    std::size_t record = at - 32;
    auto length = static_cast<unsigned char>(image[record]);
    // Bit 0x02 of the flags marks a directory, so a file of the same name is left alone.
    bool isDirectoryRecord = length >= 33 + dir.size() && (image[record + 25] & 0x02) != 0;
    if (!isDirectoryRecord) continue;
    image.replace(record + 2, 16, extentAndSize);
    ++found;
  }
  if (found == 0) {
    *why = "no directory record of " + dir + " in " + iso.string();
    return false;
  }
  std::ofstream out(iso, std::ios::binary | std::ios::trunc);
  out.write(image.data(), static_cast<std::streamsize>(image.size()));
  return static_cast<bool>(out);
}

bool patchRockName(const std::filesystem::path& iso, const std::string& from, const std::string& to, std::string* why) {
  std::ifstream in(iso, std::ios::binary);
  std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  // "NM", the entry's length, version 1, no flags, the name.
  const std::string entry = std::string("NM") + static_cast<char>(5 + from.size()) + '\x01' + '\0' + from;
  // Only the first matching entry is changed.
  std::size_t at = image.find(entry);
  if (at == std::string::npos || to.size() != from.size()) {
    *why = "no Rock Ridge name " + from + " in " + iso.string();
    return false;
  }
  // Skips the 5 header bytes; the entry's length byte stays right because both names are equally
  // long.
  image.replace(at + 5, to.size(), to);
  std::ofstream out(iso, std::ios::binary | std::ios::trunc);
  out.write(image.data(), static_cast<std::streamsize>(image.size()));
  return static_cast<bool>(out);
}

}  // namespace kestamor::test
