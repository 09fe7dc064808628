/*
 * Lists an archive's members as fixed-column text, unpacks one member into a directory and fetches
 * the description text an archive may carry. Each job detects the format, then walks the members
 * with a visitor that ends the walk by returning false. The index a listing gives for a line is
 * what extraction takes back, so both must see the same archive. Members marked inProcess are
 * unpacked here through a byte sink, the others by an external decoder program that writes into a
 * directory. The overloads that take a path open the file and pass it on.
 */
#include "platform/archive/archive_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <filesystem>

#include "platform/cp437.h"

namespace kestamor {
namespace {

// Output beyond 199 characters is cut, so a very long member name shortens its line. Strings must
// be passed as c_str(), since the arguments go straight to snprintf.
std::string format(const char* fmt, auto... args) {
  char buf[200];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

bool walkMembers(ArchiveFormat f, ReadFile& file, const MemberVisitor& visit) {
  switch (f) {
    case ArchiveFormat::zip: return walkZipMembers(file, visit);
    case ArchiveFormat::lzh: return walkLzhMembers(file, visit);
    case ArchiveFormat::arj: return walkArjMembers(file, visit);
    case ArchiveFormat::arc: return walkArcMembers(file, visit);
    case ArchiveFormat::none: break;
  }
  return false;
}

// The saving in percent, rounded to the nearest whole: size 1000 packed to 333 gives 66.7, plus
// 0.5 is 67.2, cut to 67. An empty member counts as 0, which also avoids dividing by zero.
int ratioOf(std::uint64_t size, std::uint64_t packed) {
  if (size == 0) return 0;
  // In long double: sizes near 2^64 would overflow the product.
  long double r = 100.0L - (static_cast<long double>(packed) * 100.0L) / static_cast<long double>(size);
  return r <= 0 ? 0 : static_cast<int>(r + 0.5L);  // packed larger than the member: no saving
}

// Both separators count, whichever the archive uses: "DOCS\A/B.TXT" gives "B.TXT", and a name
// ending in a separator gives an empty string.
std::string lastComponent(const std::string& name) {
  std::size_t cut = name.find_last_of("/\\");
  return cut == std::string::npos ? name : name.substr(cut + 1);
}

// Only the letters a to z change, whatever the locale; bytes above 127 stay as stored.
std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Finds member `index`; false when there is none.
bool findMember(ArchiveFormat f, ReadFile& file, std::int64_t index, ArchiveMember* out) {
  bool found = false;
  walkMembers(f, file, [&](const ArchiveMember& m) {
    if (m.index != index) return true;
    *out = m;
    found = true;
    return false;
  });
  return found;
}

// Only ZIP and LZH have an unpacker here; for the other formats the answer is noSuchMember without
// a read.
UnpackResult unpackInProcess(ArchiveFormat f, ReadFile& file, std::int64_t index, const ByteSink& sink) {
  if (f == ArchiveFormat::zip) return unpackZipMember(file, index, sink);
  if (f == ArchiveFormat::lzh) return unpackLzhMember(file, index, sink);
  return UnpackResult::noSuchMember;
}

// The names the external decoder may give the member: converted from code
// page 437, as it is told to, or as stored (a name the archive marks UTF-8).
std::vector<std::string> decoderNames(const std::string& stored) {
  std::string last = lastComponent(stored);
  return {cp437ToUtf8(last), last};
}

// The archive as the external decoder's copy reads it: the checkpoint runs
// after every megabyte, so that a hang-up or a signal ends even the copy of
// a large archive at once.
class WatchedRead final : public ReadFile {
 public:
  // Both references are kept, not copied, so the inner file and the watch function must outlive
  // this object.
  WatchedRead(ReadFile& inner, const std::function<void()>& watch)
      : ReadFile(inner.size(), inner.modified()), inner_(inner), watch_(watch) {}
  std::ptrdiff_t readAt(void* out, std::size_t count, std::int64_t offset) override {
    // Counts the bytes asked for, not those delivered, and calls the watch before the read. With
    // reads of 65536 bytes it runs on the first one and then on every 16th after it, when the sum
    // reaches 1048576.
    if (watch_ && (sinceWatch_ += count) >= kEvery) {
      sinceWatch_ = 0;
      watch_();
    }
    std::ptrdiff_t n = inner_.readAt(out, count, offset);
    if (n < 0) error_ = inner_.error();
    return n;
  }
  // Passed through so that the wrapper does not hide whether the archive has a descriptor;
  // extractArchiveMember takes a negative one to mean a disc image.
  int descriptor() const override { return inner_.descriptor(); }

 private:
  static constexpr std::size_t kEvery = 1 << 20;
  ReadFile& inner_;
  const std::function<void()>& watch_;
  std::size_t sinceWatch_ = kEvery;  // the first read is watched too
};

ArchiveResult fromDecode(DecodeResult r) {
  switch (r) {
    case DecodeResult::ok: return ArchiveResult::ok;
    case DecodeResult::noDecoder: return ArchiveResult::noDecoder;
    case DecodeResult::tooLarge: return ArchiveResult::tooLarge;
    case DecodeResult::writeFailed: return ArchiveResult::writeFailed;
    case DecodeResult::failed: break;
  }
  return ArchiveResult::damaged;
}

}  // namespace

// The result becomes a file name in the target directory, so it holds no separator, is neither "."
// nor ".." and has no control characters; an empty result means the member cannot be used.
// "DOCS/READ.ME  " gives "READ.ME", while "DOCS/" gives nothing.
std::string bareMemberName(const std::string& nameInArchive) {
  std::string name = lastComponent(nameInArchive);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  if (name.empty() || name == "." || name == "..") return {};
  // Unsigned, so that bytes from 128 up, such as code page 437 letters, are not taken for negative
  // values below 32.
  for (unsigned char c : name)
    if (c < 32 || c == 127) return {};
  return name;
}

ArchiveListing listArchive(ReadFile& archive, std::size_t maxLines) {
  ArchiveListing out;
  ArchiveFormat f = detectArchiveFormat(archive);
  // Keeps lines and memberIndex the same length, with -1 for lines that stand for no member.
  // Returns false once maxLines is reached and then adds nothing.
  auto add = [&](std::string line, std::int64_t index) {
    if (out.lines.size() >= maxLines) return false;
    out.lines.push_back(std::move(line));
    out.memberIndex.push_back(index);
    return true;
  };
  std::vector<std::string> header = {" Length  Method   Size  Ratio   Date    Time    CRC-32     Name",
                                     " ------  ------   ----  -----   ----    ----    ------     ----"};
  std::uint64_t totalSize = 0, totalPacked = 0;
  int shown = 0;
  bool room = true;
  bool isArchive = walkMembers(f, archive, [&](const ArchiveMember& m) {
    if (out.lines.empty()) {
      for (std::string& h : header) add(h, -1);
    }
    std::string bare = bareMemberName(m.storedName);
    if (bare.empty() || m.directory) return true;  // nothing one could read
    // The remainders by 100 hold date and time to two digits, so 1994 shows as 94 and odd header
    // values cannot widen the columns.
    room = add(format("%7llu  %-7s %6llu  %3d%%  %02d-%02d-%02d  %02d:%02d  %08lx   %s",
                      static_cast<unsigned long long>(m.size), m.method.substr(0, 7).c_str(),
                      static_cast<unsigned long long>(m.packedSize), ratioOf(m.size, m.packedSize), m.month % 100,
                      m.day % 100, m.year % 100, m.hour % 100, m.minute % 100, static_cast<unsigned long>(m.crc),
                      bare.c_str()),
               m.index);
    totalSize += m.size;
    totalPacked += m.packedSize;
    ++shown;
    return room;
  });
  if (!isArchive) return {};
  out.format = f;
  if (out.lines.empty())
    for (std::string& h : header) add(h, -1);
  // When a member line found no room the walk was cut short and the sums are incomplete, so no
  // total is shown.
  if (room) {
    add(" ------          ------  ---                                  -------", -1);
    add(format("%7llu         %6llu  %3d%%                              %7d", static_cast<unsigned long long>(totalSize),
               static_cast<unsigned long long>(totalPacked), ratioOf(totalSize, totalPacked), shown),
        -1);
  }
  return out;
}

ArchiveResult extractArchiveMember(ReadFile& archive, std::int64_t index, const std::string& destDir,
                                   std::uint64_t maxBytes, const DecoderSettings& decoder,
                                   std::string* writtenName, std::uint64_t maxCopyBytes) {
  ArchiveFormat f = detectArchiveFormat(archive);
  if (f == ArchiveFormat::none) return ArchiveResult::notAnArchive;
  ArchiveMember m;
  // The walk is repeated to find the member, since only its index is handed in; a directory is
  // refused like an unknown index.
  if (index < 0 || !findMember(f, archive, index, &m) || m.directory) return ArchiveResult::noSuchMember;
  std::string bare = bareMemberName(m.storedName);
  if (bare.empty()) return ArchiveResult::noSuchMember;
  // Set before the size checks, so the caller can name the member even when the result is
  // tooLarge.
  if (writtenName) *writtenName = bare;
  if (m.size > maxBytes) return ArchiveResult::tooLarge;
  std::string target = destDir + "/" + bare;
  // Whatever has the name goes first, a planted link included: the member
  // is then made anew, never written through something already there.
  if (::unlink(target.c_str()) != 0 && errno != ENOENT) return ArchiveResult::writeFailed;

  if (!m.inProcess) {
    // Only an archive on a disc image is copied out for the decoder: one on
    // a directory drive is read where it lies, whatever its size.
    if (archive.descriptor() < 0 && static_cast<std::uint64_t>(std::max<std::int64_t>(archive.size(), 0)) > maxCopyBytes)
      return ArchiveResult::archiveTooLarge;
    DecoderSettings limited = decoder;
    // The stricter of the decoder's own limit and this call's limit applies, as the size in the
    // header need not be true.
    limited.limits.fileBytes = std::min<std::uint64_t>(limited.limits.fileBytes, maxBytes);
    WatchedRead watched(archive, decoder.whileWaiting);
    ArchiveResult r = fromDecode(
        decodeWithProgram(limited, watched, index, decoderNames(m.storedName), m.size, destDir, target));
    if (r != ArchiveResult::ok) ::unlink(target.c_str());
    return r;
  }

  // O_EXCL makes the open fail if the name has come back since the unlink, and O_CLOEXEC keeps the
  // descriptor from programs started meanwhile.
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return ArchiveResult::writeFailed;
  // The sink stores its own reason here, because the unpacker can only report that it was stopped.
  ArchiveResult result = ArchiveResult::ok;
  std::uint64_t written = 0;
  UnpackResult u = unpackInProcess(f, archive, index, [&](const char* data, std::size_t n) {
    // Counted before writing: with maxBytes 1000 and pieces of 600, the second makes 1200 and none
    // of it is written.
    written += n;
    if (written > maxBytes) {  // the header lied about the size: a zip bomb
      result = ArchiveResult::tooLarge;
      return false;
    }
    // A write may take only part of the piece, so the loop goes on from where it ended; an
    // interrupted write is tried again.
    for (std::size_t done = 0; done < n;) {
      ssize_t w = ::write(fd, data + done, n - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        result = ArchiveResult::writeFailed;
        return false;
      }
      done += static_cast<std::size_t>(w);
    }
    return true;
  });
  // The unpacker's verdict counts only if the sink had no complaint; otherwise tooLarge or
  // writeFailed would turn into damaged.
  if (result == ArchiveResult::ok && u != UnpackResult::ok)
    result = u == UnpackResult::noSuchMember ? ArchiveResult::noSuchMember : ArchiveResult::damaged;
  // Some file systems report a failed write only at close, so success is not settled before it.
  if (::close(fd) != 0 && result == ArchiveResult::ok) result = ArchiveResult::writeFailed;
  if (result != ArchiveResult::ok) ::unlink(target.c_str());
  return result;
}

namespace {

// A small archive held whole: its members are found and unpacked from
// memory, not by a dozen small reads of the file for each step.
class HeldArchive final : public ReadFile {
 public:
  HeldArchive(std::string bytes, struct timespec modified)
      : ReadFile(static_cast<std::int64_t>(bytes.size()), modified), bytes_(std::move(bytes)) {}
  // Reads at or past the end give 0, and a read across the end is shortened to the bytes that are
  // left.
  std::ptrdiff_t readAt(void* out, std::size_t count, std::int64_t offset) override {
    if (offset < 0 || offset >= size()) return 0;
    std::size_t n = std::min<std::size_t>(count, bytes_.size() - static_cast<std::size_t>(offset));
    std::memcpy(out, bytes_.data() + offset, n);
    return static_cast<std::ptrdiff_t>(n);
  }

 private:
  std::string bytes_;
};

constexpr std::int64_t kHeldArchiveBytes = 64 * 1024;

}  // namespace

std::optional<std::string> readDescriptionMember(ReadFile& archive, std::size_t maxBytes,
                                                 const std::string& scratchDir, const DecoderSettings& decoder) {
  // The type test ends the recursion: the held copy is just as small and would otherwise be copied
  // again without end.
  if (archive.size() > 0 && archive.size() <= kHeldArchiveBytes && dynamic_cast<HeldArchive*>(&archive) == nullptr) {
    std::string bytes(static_cast<std::size_t>(archive.size()), '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
      std::ptrdiff_t n = archive.readAt(bytes.data() + got, bytes.size() - got, static_cast<std::int64_t>(got));
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    // If the file could not be read whole, the work goes on below with the archive itself.
    if (got == bytes.size()) {
      HeldArchive held(std::move(bytes), archive.modified());
      return readDescriptionMember(held, maxBytes, scratchDir, decoder);
    }
  }
  ArchiveFormat f = detectArchiveFormat(archive);
  std::optional<ArchiveMember> diz, sdi;
  walkMembers(f, archive, [&](const ArchiveMember& m) {
    // Only members at the top level count; the same name inside a folder describes something else.
    if (m.directory || m.storedName.find_first_of("/\\") != std::string::npos) return true;
    std::string name = upper(bareMemberName(m.storedName));
    if (name == "FILE_ID.DIZ" && !diz) diz = m;
    if (name == "DESC.SDI" && !sdi) sdi = m;
    // FILE_ID.DIZ wins wherever it stands, so a DESC.SDI found earlier does not end the walk. Of
    // several members with the same name the first is taken.
    return !diz;
  });
  const std::optional<ArchiveMember>& pick = diz ? diz : sdi;
  if (!pick) return std::nullopt;
  constexpr std::uint64_t kLargest = 1 << 20;  // a description larger than this is no description
  if (pick->size > kLargest) return std::nullopt;
  std::string text;
  if (pick->inProcess) {
    UnpackResult u = unpackInProcess(f, archive, pick->index, [&](const char* data, std::size_t n) {
      text.append(data, n);
      // Checked after appending, so the text may pass the limit by one piece; the unpacking then
      // stops and no description is returned.
      return text.size() <= kLargest;
    });
    if (u != UnpackResult::ok) return std::nullopt;
  } else {
    // Unpacked into a folder of its own, read and removed.
    std::error_code tmpError;
    std::string parent = scratchDir.empty() ? std::filesystem::temp_directory_path(tmpError).string() : scratchDir;
    std::string folder = parent + "/.describe-XXXXXX";
    // mkdtemp replaces the X characters in place, so the target path can be built only after this
    // call.
    if (::mkdtemp(folder.data()) == nullptr) return std::nullopt;
    std::string target = folder + "/member";
    DecoderSettings limited = decoder;
    limited.limits.fileBytes = kLargest;
    DecodeResult r =
        decodeWithProgram(limited, archive, pick->index, decoderNames(pick->storedName), pick->size, folder, target);
    if (r == DecodeResult::ok) {
      std::FILE* in = std::fopen(target.c_str(), "rb");
      if (in != nullptr) {
        char buf[8192];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, in)) > 0 && text.size() <= kLargest;) text.append(buf, n);
        std::fclose(in);
      }
    }
    std::error_code ec;
    // Removed before the result is looked at, so the folder goes after a failed decoding too.
    std::filesystem::remove_all(folder, ec);
    if (r != DecodeResult::ok) return std::nullopt;
  }
  // The caller's limit only shortens the text, unlike kLargest, which rejects it.
  if (text.size() > maxBytes) text.resize(maxBytes);
  return text;
}

ArchiveListing listArchive(const std::string& archivePath, std::size_t maxLines) {
  std::unique_ptr<ReadFile> file;
  if (openLinuxForReading(archivePath, &file) != 0) return {};
  return listArchive(*file, maxLines);
}

ArchiveResult extractArchiveMember(const std::string& archivePath, std::int64_t index, const std::string& destDir,
                                   std::uint64_t maxBytes, const DecoderSettings& decoder,
                                   std::string* writtenName, std::uint64_t maxCopyBytes) {
  std::unique_ptr<ReadFile> file;
  // A file that cannot be opened is reported as notAnArchive, and writtenName stays untouched.
  if (openLinuxForReading(archivePath, &file) != 0) return ArchiveResult::notAnArchive;
  return extractArchiveMember(*file, index, destDir, maxBytes, decoder, writtenName, maxCopyBytes);
}

std::optional<std::string> readDescriptionMember(const std::string& archivePath, std::size_t maxBytes,
                                                 const std::string& scratchDir, const DecoderSettings& decoder) {
  std::unique_ptr<ReadFile> file;
  if (openLinuxForReading(archivePath, &file) != 0) return std::nullopt;
  return readDescriptionMember(*file, maxBytes, scratchDir, decoder);
}

}  // namespace kestamor
