#include "platform/fs/disc_image.h"

#include "platform/fs/dos_match.h"

#include <cdio/bytesex.h>
#include <cdio/cdio.h>
#include <cdio/iso9660.h>
#include <cdio/logging.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kestamor {
namespace {

// Each record of a directory's sectors (a record never crosses a sector's
// end; a 0 length ends the sector): visit(record, its length) returns false
// to stop, and so does this.
template <typename Visit>
bool forEachRecord(const std::vector<unsigned char>& dir, Visit visit) {
  for (std::size_t at = 0; at < dir.size();) {
    std::size_t len = dir[at], sectorEnd = (at / DiscImage::kSector + 1) * DiscImage::kSector;
    if (len == 0 || at + len > sectorEnd) {
      at = sectorEnd;
      continue;
    }
    if (!visit(dir.data() + at, len)) return false;
    at += len;
  }
  return true;
}

// Directory listings kept per image: a CD's few busy directories stay
// within a budget; beyond it only the large ones worked on last (the
// directory a caller pages through or a catalogue is built from, and its
// parent), each read once however many of its files are looked up.
constexpr std::size_t kKeepBytes = 256 * 1024;
constexpr std::size_t kKeepListings = 32;
constexpr std::size_t kLargeListings = 2;
// No directory of a real CD comes near this; a damaged record that claims
// more is refused before the library is asked to read it.
constexpr std::uint32_t kMaxDirectoryBytes = 16u << 20;
// Sectors read by one library call when a reader asks for many.
constexpr std::uint32_t kRunSectors = 256;

// The library tells of what it finds wrong through a log handler; its own
// prints to the console the door draws on, and ends the program on an
// error. Ours keeps the last message quietly: the door says what went wrong
// in its own words.
thread_local std::string lastLibraryMessage;
void quietLog(cdio_log_level_t level, const char message[]) {
  if (level >= CDIO_LOG_WARN && message) lastLibraryMessage = message;
}
void installQuietLog() {
  static bool installed = false;
  if (installed) return;
  cdio_log_set_handler(quietLog);
  installed = true;
}

// The library gives a record's time as local time with its offset from
// UTC; taken back as UTC less that offset it needs no time-zone work (mktime
// would look at the zone, and the zone file, for every entry).
// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct timespec toTimespec(const struct tm& recorded) {
  struct timespec ts {};
  if (recorded.tm_mon < 0 || recorded.tm_mon > 11 || recorded.tm_mday < 1 || recorded.tm_mday > 31) return ts;
  std::int64_t days = daysFromCivil(std::int64_t{recorded.tm_year} + 1900, static_cast<unsigned>(recorded.tm_mon + 1),
                                    static_cast<unsigned>(recorded.tm_mday));
  std::int64_t local = days * 86400 + recorded.tm_hour * 3600 + recorded.tm_min * 60 + recorded.tm_sec;
  ts.tv_sec = static_cast<std::time_t>(local - recorded.tm_gmtoff);
  return ts;
}

char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// name's folded form compared with folded: <0, 0, >0.
int compareFolded(std::string_view name, std::string_view folded) {
  std::string_view base = stripVersion(name);
  std::size_t n = std::min(base.size(), folded.size());
  for (std::size_t i = 0; i < n; ++i) {
    auto a = static_cast<unsigned char>(upperAscii(base[i])), b = static_cast<unsigned char>(folded[i]);
    if (a != b) return a < b ? -1 : 1;
  }
  return base.size() == folded.size() ? 0 : base.size() < folded.size() ? -1 : 1;
}

bool endsWithIgnoringCase(const std::string& s, const char* tail) {
  std::size_t n = std::strlen(tail);
  if (s.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    char a = s[s.size() - n + i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != tail[i]) return false;
  }
  return true;
}

// A file's data: its extents one after the other (one extent for nearly
// every file of a CD).
class ImageReadFile final : public ReadFile {
 public:
  ImageReadFile(std::shared_ptr<DiscImage> image, std::vector<DiscImage::Extent> extents, std::int64_t size,
                struct timespec modified)
      : ReadFile(size, modified), image_(std::move(image)), extents_(std::move(extents)) {}

  std::ptrdiff_t readAt(void* out, std::size_t count, std::int64_t offset) override {
    if (offset < 0 || offset >= size()) return 0;
    count = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(count), size() - offset));
    auto* to = static_cast<unsigned char*>(out);
    std::size_t done = 0;
    // The extent holding offset, and where in the file it begins.
    std::size_t k = 0;
    std::int64_t begins = 0;
    while (k + 1 < extents_.size() && offset >= begins + extents_[k].size) begins += extents_[k++].size;
    while (done < count) {
      std::int64_t at = offset + static_cast<std::int64_t>(done) - begins;  // within extent k
      if (at >= extents_[k].size) {
        if (k + 1 >= extents_.size()) break;
        begins += extents_[k++].size;
        continue;
      }
      std::size_t left = std::min<std::size_t>(count - done, static_cast<std::size_t>(extents_[k].size - at));
      if (!readWithin(extents_[k].lsn, at, to + done, left)) return failed();
      done += left;
    }
    return static_cast<std::ptrdiff_t>(done);
  }

 private:
  // count bytes from offset `at` of the extent starting at sector lsn.
  bool readWithin(std::uint32_t lsn, std::int64_t at, unsigned char* to, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
      std::int64_t here = at + static_cast<std::int64_t>(done);
      auto sector = lsn + static_cast<std::uint32_t>(here / DiscImage::kSector);
      auto within = static_cast<std::size_t>(here % DiscImage::kSector);
      std::size_t left = count - done;
      if (within == 0 && left >= DiscImage::kSector) {
        // Whole sectors go straight into the reader's buffer.
        std::uint32_t n = std::min<std::uint32_t>(kRunSectors, static_cast<std::uint32_t>(left / DiscImage::kSector));
        if (!image_->readSectors(to + done, sector, n)) return false;
        done += static_cast<std::size_t>(n) * DiscImage::kSector;
        continue;
      }
      if (sector != bounceSector_) {
        bounceSector_ = UINT32_MAX;
        if (!image_->readSectors(bounce_, sector, 1)) return false;
        bounceSector_ = sector;
      }
      std::size_t take = std::min(left, DiscImage::kSector - within);
      std::memcpy(to + done, bounce_ + within, take);
      done += take;
    }
    return true;
  }

  std::ptrdiff_t failed() {
    error_ = EIO;
    return -1;
  }

  std::shared_ptr<DiscImage> image_;  // kept open while the file is
  std::vector<DiscImage::Extent> extents_;
  std::uint32_t bounceSector_ = UINT32_MAX;
  unsigned char bounce_[DiscImage::kSector];
};

// A directory record as the image holds it (the library's listing does not
// say which records continue a file, and cuts a name at a NUL).
struct RawRecord {
  std::uint32_t lsn = 0, size = 0;
  bool continues = false;  // more extents of the same file follow
  std::string_view name;  // the record's own name bytes, in the directory's buffer
  bool dot = false;  // the directory's own record or its parent's (a name of one byte 0 or 1)
  bool rock = false;  // a Rock Ridge name in its own system use area
  std::string rockName;
};

// The Rock Ridge name entries ("NM") of a record's system use area, joined.
void readRockName(const unsigned char* r, std::size_t len, RawRecord* out) {
  std::size_t at = 33 + r[32] + (r[32] % 2 == 0 ? 1 : 0);
  while (at + 4 <= len) {
    std::size_t entry = r[at + 2];
    if (entry < 4 || at + entry > len) break;
    if (r[at] == 'N' && r[at + 1] == 'M' && entry >= 5 && (r[at + 4] & 0x06) == 0) {
      out->rock = true;
      out->rockName.append(reinterpret_cast<const char*>(r + at + 5), entry - 5);
    }
    at += entry;
  }
}

// What is wrong with the name a record gives, as the library reads it (the
// Rock Ridge name, else the Joliet one, else the ISO 9660 one); *shown gets
// the name with its bytes kept when it is wrong.
DiscImage::Entry::BadName badNameOf(const RawRecord& r, bool joliet, std::string* shown) {
  using Bad = DiscImage::Entry::BadName;
  auto judge = [](std::string_view name) {
    return name.find('\0') != std::string_view::npos ? Bad::nul
           : name.find('/') != std::string_view::npos ? Bad::slash
           : name == "." || name == ".."               ? Bad::dots
                                                       : Bad::none;
  };
  if (r.rock || !joliet) {
    std::string_view name = r.rock ? std::string_view(r.rockName) : r.name;
    Bad why = judge(name);
    if (why != Bad::none) shown->assign(name);
    return why;
  }
  // UCS-2, high byte first: a character outside ASCII is shown as "?".
  bool plain = true;
  for (std::size_t i = 0; i + 1 < r.name.size(); i += 2)
    if (r.name[i] == 0 && (r.name[i + 1] == 0 || r.name[i + 1] == '/' || r.name[i + 1] == '.')) plain = false;
  if (plain) return Bad::none;
  std::string name;
  for (std::size_t i = 0; i + 1 < r.name.size(); i += 2) name += r.name[i] == 0 ? r.name[i + 1] : '?';
  Bad why = judge(name);
  if (why != Bad::none) *shown = std::move(name);
  return why;
}

// A plain ISO 9660 name as the library also matches it: lower case, the
// version and a trailing dot dropped.
std::string translatedName(const std::string& name) {
  std::string out(name.size() + 1, '\0');
  iso9660_name_translate_ext(name.c_str(), out.data(), 0);
  out.resize(std::strlen(out.c_str()));
  return out;
}

constexpr unsigned char kMultiExtent = 0x80;  // "not the final record of the file"

// The little-endian half of a record's both-byte-order number.
std::uint32_t littleEndian32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

DiscImage::~DiscImage() {
  if (iso_) iso9660_close(iso_);
  if (cdio_) cdio_destroy(cdio_);
}

namespace {

// The image file itself: a regular file of a size a disc image can have.
// Never waits on what a link leads to.
bool usableImageFile(const std::string& path, std::string* why) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    *why = std::string("cannot be read (") + std::strerror(errno) + ")";
    return false;
  }
  struct stat st {};
  bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  if (!regular) {
    *why = "is not a regular file";
    return false;
  }
  if (st.st_size == 0 || (st.st_size < 17 * 2048 && !endsWithIgnoringCase(path, ".cue"))) {
    *why = st.st_size == 0 ? "is empty" : "is too short to be a disc image";
    return false;
  }
  return true;
}

}  // namespace

bool DiscImage::openWithLibrary(const std::string& path, iso9660_pvd_t* pvd, std::string* why) {
  lastLibraryMessage.clear();
  bool sheet = endsWithIgnoringCase(path, ".cue");
  if (sheet || endsWithIgnoringCase(path, ".nrg")) {
    if (sheet) {
      char* bin = cdio_is_cuefile(path.c_str());
      if (bin == nullptr) {
        *why = "is not a cue sheet the door can read";
        return false;
      }
      std::free(bin);
    }
    cdio_ = cdio_open(path.c_str(), sheet ? DRIVER_BINCUE : DRIVER_NRG);
    if (cdio_ == nullptr) {
      *why = sheet ? "cannot be read with its data file" : "is not a disc image";
      return false;
    }
    if (!iso9660_fs_read_superblock(cdio_, ISO_EXTENSION_ALL) || !iso9660_fs_read_pvd(cdio_, pvd)) {
      *why = "holds no ISO 9660 volume";
      return false;
    }
    return true;
  }
  iso_ = iso9660_open_ext(path.c_str(), ISO_EXTENSION_ALL);
  // A raw image (2352-byte sectors, a .bin without its sheet) is found by
  // the library's search for the volume descriptor.
  if (iso_ == nullptr) {
    iso_ = iso9660_open_fuzzy_ext(path.c_str(), ISO_EXTENSION_ALL, 20);
    // Its sectors are not back to back: the library reads one at a time.
    sectorAtATime_ = true;
  }
  if (iso_ == nullptr || !iso9660_ifs_read_pvd(iso_, pvd)) {
    *why = "is not a disc image";
    return false;
  }
  return true;
}

bool DiscImage::checkVolume(const iso9660_pvd_t& pvd, std::string* why) {
  int sectors = iso9660_get_pvd_space_size(&pvd);
  if (sectors <= 16 || iso9660_get_pvd_block_size(&pvd) != static_cast<int>(kSector)) {
    *why = "holds no usable ISO 9660 volume";
    return false;
  }
  sectors_ = static_cast<std::uint32_t>(sectors);
  // The whole volume must be there: an image cut short (an interrupted
  // copy) is no disc.
  unsigned char last[kSector];
  if (!readSectors(last, sectors_ - 1, 1)) {
    *why = "is truncated (the volume has " + std::to_string(sectors) + " sectors)";
    return false;
  }
  // Each volume's root directory must lie in the volume with a size a
  // directory can have: a damaged descriptor would have the library read
  // gigabytes (the directories below are checked as they are listed).
  static_assert(sizeof(iso9660_pvd_t) == kSector, "a volume descriptor is one sector");
  for (std::uint32_t lsn = 16; lsn < 16 + 32 && lsn < sectors_; ++lsn) {
    iso9660_pvd_t vd;
    if (!readSectors(&vd, lsn, 1) || vd.type == ISO_VD_END) break;
    if (std::memcmp(vd.id, ISO_STANDARD_ID, sizeof vd.id) != 0) break;
    if (vd.type != ISO_VD_PRIMARY && vd.type != ISO_VD_SUPPLEMENTARY) continue;
    std::uint32_t extent = from_733(vd.root_directory_record.extent);
    std::uint32_t size = from_733(vd.root_directory_record.size);
    if (size > kMaxDirectoryBytes || extent >= sectors_ || (size + kSector - 1) / kSector > sectors_ - extent) {
      *why = "has a damaged volume descriptor";
      return false;
    }
  }
  return true;
}

std::shared_ptr<DiscImage> DiscImage::open(const std::string& path, std::string* why) {
  installQuietLog();
  if (!usableImageFile(path, why)) return nullptr;
  std::shared_ptr<DiscImage> image(new DiscImage());
  iso9660_pvd_t pvd;
  if (!image->openWithLibrary(path, &pvd, why) || !image->checkVolume(pvd, why)) return nullptr;
  return image;
}

bool DiscImage::readSectors(void* out, std::uint32_t lsn, std::uint32_t count) {
  if (count == 0) return true;
  if (lsn >= sectors_ || count > sectors_ - lsn) return false;
  if (iso_) {
    auto* to = static_cast<unsigned char*>(out);
    std::uint32_t step = sectorAtATime_ ? 1 : count;
    for (std::uint32_t done = 0; done < count; done += step) {
      long got = iso9660_iso_seek_read(iso_, to + std::size_t{done} * kSector, static_cast<lsn_t>(lsn + done),
                                       static_cast<long>(step));
      if (got != static_cast<long>(step) * static_cast<long>(kSector)) return false;
    }
    return true;
  }
  return cdio_read_data_sectors(cdio_, out, static_cast<lsn_t>(lsn), kSector, count) == DRIVER_OP_SUCCESS;
}

bool DiscImage::rootExtent(std::uint32_t* lsn, std::uint32_t* size) {
  // The root the library reads (the Joliet tree's when there is one), from
  // its volume descriptor, which open() checked.
  iso9660_stat_t* root = iso_ ? iso9660_ifs_stat(iso_, "/") : iso9660_fs_stat(cdio_, "/");
  if (root == nullptr) return false;
  *lsn = static_cast<std::uint32_t>(root->lsn);
  *size = root->size;
  iso9660_stat_free(root);
  return true;
}

std::uint32_t DiscImage::rootLsn() {
  std::uint32_t lsn = 0, size = 0;
  return rootExtent(&lsn, &size) ? lsn : 0;
}

const char* DiscImage::badNameText(Entry::BadName why) {
  switch (why) {
    case Entry::BadName::nul: return "its name on the disc image holds a NUL byte";
    case Entry::BadName::slash: return "its name on the disc image holds a \"/\"";
    case Entry::BadName::dots: return "its name on the disc image is \".\" or \"..\"";
    case Entry::BadName::none: break;
  }
  return "";
}

std::string DiscImage::foldName(std::string_view name) {
  std::string out(stripVersion(name));
  for (char& c : out) c = upperAscii(c);
  return out;
}

DiscImage::Directory::Directory(std::vector<Entry> entries) : entries_(std::move(entries)) {
  std::vector<std::pair<std::string, std::uint32_t>> folded;
  folded.reserve(entries_.size());
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].badName == Entry::BadName::none)
      folded.emplace_back(foldName(entries_[i].name), static_cast<std::uint32_t>(i));
  // A directory's records are in name order already, nearly always in
  // this order too: sorted only when they are not.
  auto before = [this](const auto& a, const auto& b) {
    int c = a.first.compare(b.first);
    return c != 0 ? c < 0 : entries_[a.second].name < entries_[b.second].name;
  };
  if (!std::is_sorted(folded.begin(), folded.end(), before)) std::sort(folded.begin(), folded.end(), before);
  byFold_.reserve(folded.size());
  for (const auto& f : folded) byFold_.push_back(f.second);
}

std::size_t DiscImage::Directory::lowerFolded(std::string_view folded) const {
  auto it = std::lower_bound(byFold_.begin(), byFold_.end(), folded, [this](std::uint32_t i, std::string_view key) {
    return compareFolded(entries_[i].name, key) < 0;
  });
  return static_cast<std::size_t>(it - byFold_.begin());
}

bool DiscImage::Directory::sameFold(std::uint32_t index, std::string_view folded) const {
  return compareFolded(entries_[index].name, folded) == 0;
}

const DiscImage::Entry* DiscImage::Directory::find(std::string_view name) const {
  const Entry* found = nullptr;
  forEachFolded(foldName(name), [&](const Entry& e) {
    if (!found && e.name == name) found = &e;
  });
  return found;
}

std::size_t DiscImage::Directory::bytes() const {
  std::size_t n = sizeof(Directory) + entries_.capacity() * sizeof(Entry) + byFold_.capacity() * sizeof(std::uint32_t);
  for (const Entry& e : entries_) n += (e.name.capacity() > 15 ? e.name.capacity() : 0) + e.more.capacity() * sizeof(Extent);
  return n;
}

std::size_t DiscImage::cachedBytes() const {
  std::size_t n = cachedBytes_;
  for (const Kept& k : large_) n += k.bytes;
  return n;
}

DiscImage::Listing DiscImage::list(const std::string& innerPath) {
  for (std::list<Kept>* held : {&kept_, &large_})
    for (auto it = held->begin(); it != held->end(); ++it) {
      if (it->path != innerPath) continue;
      held->splice(held->begin(), *held, it);
      return held->front().listing;
    }
  std::uint32_t lsn = 0, size = 0;  // the directory's extent
  if (innerPath.empty()) {
    if (!rootExtent(&lsn, &size)) return nullptr;
  } else {
    // The directory must be an entry of its parent, with a size a directory
    // can have: a damaged record is refused here, not read.
    std::size_t slash = innerPath.find_last_of('/');
    if (slash == std::string::npos) return nullptr;
    Listing parent = list(innerPath.substr(0, slash));
    if (!parent) return nullptr;
    std::string name = innerPath.substr(slash + 1);
    const Entry* e = parent->find(name);
    if (e == nullptr || !e->directory || e->size > kMaxDirectoryBytes) return nullptr;
    // The library finds the directory again by its path, taking the first
    // record whose name is the one asked for or, on a plain ISO 9660
    // record, whose name lower-cased and without its version is: when that
    // is an earlier record than ours, it would read a directory not
    // checked here ("005A" of any size before "005a").
    for (auto o = parent->begin(); o != parent->end() && &*o != e; ++o)
      if (o->plainName && translatedName(o->name) == name) return nullptr;
    lsn = e->lsn;
    size = static_cast<std::uint32_t>(e->size);
  }
  Listing listing = readListing(innerPath, lsn, size);
  if (listing) keep(innerPath, listing);
  return listing;
}

void DiscImage::keep(const std::string& innerPath, const Listing& listing) {
  std::size_t bytes = listing->bytes();
  if (bytes > kKeepBytes) {
    large_.push_front({innerPath, listing, bytes});
    if (large_.size() > kLargeListings) large_.pop_back();
    return;
  }
  kept_.push_front({innerPath, listing, bytes});
  cachedBytes_ += bytes;
  while (kept_.size() > kKeepListings || cachedBytes_ > kKeepBytes) {
    cachedBytes_ -= kept_.back().bytes;
    kept_.pop_back();
  }
}

bool DiscImage::readDirectory(std::uint32_t lsn, std::uint32_t size, std::vector<unsigned char>* records) {
  std::uint32_t count = (size + kSector - 1) / kSector;
  if (size == 0 || size > kMaxDirectoryBytes || lsn >= sectors_ || count > sectors_ - lsn) return false;
  records->assign(std::size_t{count} * kSector, 0);
  if (!readSectors(records->data(), lsn, count)) return false;
  // The library walks the records as they are framed (a length of 0 ends a
  // sector's records, a record that would cross into the next sector is
  // passed over) and trusts each record's name length: a record shorter
  // than its fixed part, or whose name runs past its end, would have it
  // read past its buffer. Such a directory is not listed at all.
  return forEachRecord(*records, [](const unsigned char* r, std::size_t len) {
    return len >= 33 && 33u + r[32] <= len;
  });
}

namespace {

// UCS-2, high byte first, as UTF-8; false for a code unit UTF-8 has no form
// for alone (half of a surrogate pair).
bool ucs2ToUtf8(std::string_view units, std::string* out) {
  out->clear();
  for (std::size_t i = 0; i + 1 < units.size(); i += 2) {
    unsigned u = static_cast<unsigned>(static_cast<unsigned char>(units[i])) << 8 | static_cast<unsigned char>(units[i + 1]);
    if (u >= 0xD800 && u <= 0xDFFF) return false;
    if (u < 0x80) {
      out->push_back(static_cast<char>(u));
    } else if (u < 0x800) {
      out->push_back(static_cast<char>(0xC0 | u >> 6));
      out->push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else {
      out->push_back(static_cast<char>(0xE0 | u >> 12));
      out->push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (u & 0x3F)));
    }
  }
  return true;
}

// A record's recording time: its fields are local time at the offset it
// gives (in quarter hours from UTC).
struct timespec recordTime(const unsigned char* r) {
  struct timespec ts {};
  unsigned month = r[19], day = r[20];
  if (month < 1 || month > 12 || day < 1 || day > 31) return ts;
  std::int64_t days = daysFromCivil(std::int64_t{r[18]} + 1900, month, day);
  std::int64_t local = days * 86400 + std::int64_t{r[21]} * 3600 + std::int64_t{r[22]} * 60 + r[23];
  ts.tv_sec = static_cast<std::time_t>(local - std::int64_t{static_cast<signed char>(r[24])} * 15 * 60);
  return ts;
}

// The system use entries a Rock Ridge record has beside its name.
bool isRockEntry(const unsigned char* e) {
  static const char* const kRock[] = {"RR", "PX", "PN", "SL", "NM", "CL", "PL", "RE", "TF", "SF"};
  for (const char* sig : kRock)
    if (e[0] == static_cast<unsigned char>(sig[0]) && e[1] == static_cast<unsigned char>(sig[1])) return true;
  return false;
}

}  // namespace

bool DiscImage::listFromRecords(const std::vector<unsigned char>& dir, std::vector<Entry>* entries) const {
  std::string utf8;
  return forEachRecord(dir, [&](const unsigned char* r, std::size_t len) {
    Entry e;
    e.lsn = littleEndian32(r + 2);
    e.size = littleEndian32(r + 10);
    e.directory = (r[25] & 0x02) != 0;
    e.modified = recordTime(r);
    std::string_view name(reinterpret_cast<const char*>(r + 33), r[32]);
    const bool dot = r[32] == 1 && (r[33] == 0 || r[33] == 1);
    // The system use area (of a record other than "." and "..", whose names
    // are their own): a continuation elsewhere (CE) is left to the library,
    // which follows it.
    bool rock = false;
    std::string rockName;
    bool rockNamed = false;
    for (std::size_t su = 33 + r[32] + (r[32] % 2 == 0 ? 1 : 0); !dot && su + 4 <= len;) {
      std::size_t n = r[su + 2];
      if (n < 4 || su + n > len) break;
      if (r[su] == 'C' && r[su + 1] == 'E') return false;
      if (isRockEntry(r + su)) rock = true;
      if (r[su] == 'N' && r[su + 1] == 'M' && n >= 5) {
        if ((r[su + 4] & 0x06) != 0) return false;  // "." or ".." by flag: the library's business
        rockName.append(reinterpret_cast<const char*>(r + su + 5), n - 5);
        rockNamed = true;
      }
      su += n;
    }
    // The library's name stops at a NUL, as a C string does.
    std::string_view shown;
    if (dot) {
      shown = r[33] == 0 ? std::string_view(".") : std::string_view("..");
    } else if (rockNamed) {
      shown = rockName;
    } else if (joliet_) {
      if (!ucs2ToUtf8(name, &utf8)) return false;
      shown = utf8;
    } else {
      shown = name;
    }
    e.name = std::string(shown.substr(0, shown.find('\0')));
    e.plainName = !joliet_ && !rock;
    entries->push_back(std::move(e));
    return true;
  });
}

DiscImage::Listing DiscImage::readListing(const std::string& innerPath, std::uint32_t lsn, std::uint32_t size) {
  std::vector<unsigned char> records;
  if (!readDirectory(lsn, size, &records)) return nullptr;
  joliet_ = (iso_ ? iso9660_ifs_get_joliet_level(iso_) : cdio_get_joliet_level(cdio_)) != 0;
  // The records read here, as the library would list them; the library
  // itself where they hold what is left to it.
  std::vector<Entry> own;
  std::size_t count = 0;
  forEachRecord(records, [&](const unsigned char*, std::size_t) {
    ++count;
    return true;
  });
  own.reserve(count);
  if (listFromRecords(records, &own)) {
    joinExtents(records, &own);
    return std::make_shared<const Directory>(std::move(own));
  }
  return listWithLibrary(innerPath, records);
}

DiscImage::Listing DiscImage::listAsTheLibraryDoes(const std::string& innerPath) {
  std::uint32_t lsn = 0, size = 0;
  if (innerPath.empty()) {
    if (!rootExtent(&lsn, &size)) return nullptr;
  } else {
    std::size_t slash = innerPath.find_last_of('/');
    Listing parent = slash == std::string::npos ? nullptr : list(innerPath.substr(0, slash));
    const Entry* e = parent ? parent->find(std::string_view(innerPath).substr(slash + 1)) : nullptr;
    if (e == nullptr || !e->directory) return nullptr;
    lsn = e->lsn;
    size = static_cast<std::uint32_t>(e->size);
  }
  std::vector<unsigned char> records;
  if (!readDirectory(lsn, size, &records)) return nullptr;
  return listWithLibrary(innerPath, records);
}

DiscImage::Listing DiscImage::listWithLibrary(const std::string& innerPath, const std::vector<unsigned char>& records) {
  const char* where = innerPath.empty() ? "/" : innerPath.c_str();
  CdioISO9660FileList_t* found = iso_ ? iso9660_ifs_readdir(iso_, where) : iso9660_fs_readdir(cdio_, where);
  if (found == nullptr) return nullptr;
  std::vector<Entry> entries;
  entries.reserve(static_cast<std::size_t>(_cdio_list_length(found)));
  const unsigned joliet = iso_ ? iso9660_ifs_get_joliet_level(iso_) : cdio_get_joliet_level(cdio_);
  CdioListNode_t* node;
  _CDIO_LIST_FOREACH(node, found) {
    auto* st = static_cast<iso9660_stat_t*>(_cdio_list_node_data(node));
    if (st == nullptr) continue;
    // "." and ".." too: joinExtents tells the directory's own records from
    // a name that only reads so.
    Entry e;
    e.name = st->filename;
    e.directory = st->type == iso9660_stat_s::_STAT_DIR;
    e.lsn = static_cast<std::uint32_t>(st->lsn);
    e.size = st->size;
    e.modified = toTimespec(st->tm);
    e.plainName = joliet == 0 && st->rr.b3_rock != yep;
    entries.push_back(std::move(e));
  }
  iso9660_filelist_free(found);
  joinExtents(records, &entries);
  return std::make_shared<const Directory>(std::move(entries));
}

int DiscImage::openFile(const Entry& entry, std::unique_ptr<ReadFile>* file) {
  if (entry.damaged) return EBADMSG;
  std::vector<Extent> extents;
  extents.reserve(1 + entry.more.size());
  extents.push_back({entry.lsn, static_cast<std::uint32_t>(entry.size)});
  if (!entry.more.empty()) {
    std::uint64_t rest = 0;
    for (const Extent& x : entry.more) rest += x.size;
    extents[0].size = static_cast<std::uint32_t>(entry.size - rest);
    extents.insert(extents.end(), entry.more.begin(), entry.more.end());
  }
  for (const Extent& x : extents) {
    std::uint32_t used = (x.size + kSector - 1) / kSector;
    if (used > 0 && (x.lsn >= sectors_ || used > sectors_ - x.lsn)) return EIO;
  }
  *file = std::make_unique<ImageReadFile>(shared_from_this(), std::move(extents), static_cast<std::int64_t>(entry.size),
                                          entry.modified);
  return 0;
}

// The library lists each extent of a file of several as an entry of its
// own, the first with its first extent's size. The directory's own records
// say which continue a file: those are joined into the entry before them.
void DiscImage::joinExtents(const std::vector<unsigned char>& dir, std::vector<Entry>* entries) {
  std::vector<RawRecord> records;
  records.reserve(entries->size());
  forEachRecord(dir, [&](const unsigned char* r, std::size_t len) {
    RawRecord raw;
    raw.lsn = littleEndian32(r + 2);
    raw.size = littleEndian32(r + 10);
    raw.continues = (r[25] & kMultiExtent) != 0;
    raw.name = std::string_view(reinterpret_cast<const char*>(r + 33), r[32]);
    raw.dot = r[32] == 1 && (r[33] == 0 || r[33] == 1);
    readRockName(r, len, &raw);
    records.push_back(std::move(raw));
    return true;
  });
  std::vector<Entry> joined;
  joined.reserve(entries->size());
  std::size_t next = 0;  // the records matched so far, in order
  for (std::size_t i = 0; i < entries->size(); ++i) {
    Entry& e = (*entries)[i];
    std::size_t k = next;
    while (k < records.size() && !(records[k].lsn == e.lsn && records[k].size == e.size)) ++k;
    if (k < records.size() && records[k].dot) {
      next = k + 1;  // the directory itself or its parent
      continue;
    }
    if (k < records.size()) {
      e.badName = badNameOf(records[k], joliet_, &e.name);
    } else if (e.name == "." || e.name == "..") {
      continue;
    } else if (e.name.find('/') != std::string::npos) {
      e.badName = Entry::BadName::slash;
    }
    if (e.name.empty()) continue;
    if (e.directory || k == records.size() || !records[k].continues) {
      if (k < records.size()) next = k + 1;
      joined.push_back(std::move(e));
      continue;
    }
    // The first of several: the records after it with the same name, up to
    // the one that says it is the last.
    std::size_t r = k;
    while (r < records.size() && records[r].continues) {
      if (r + 1 == records.size() || records[r + 1].name != records[k].name) {
        e.damaged = true;  // the chain breaks off
        break;
      }
      ++r;
      e.more.push_back({records[r].lsn, records[r].size});
      e.size += records[r].size;
    }
    next = r + 1;
    // The library's entries for the later extents go.
    std::size_t skip = 0;
    while (skip < e.more.size() && i + 1 < entries->size() && (*entries)[i + 1].name == e.name &&
           (*entries)[i + 1].lsn == e.more[skip].lsn) {
      ++i;
      ++skip;
    }
    joined.push_back(std::move(e));
  }
  *entries = std::move(joined);
}

}  // namespace kestamor
