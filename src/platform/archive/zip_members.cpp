// ZIP archives walked from their central directory, one record at a time, so
// that neither a listing nor an unpacking ever holds more than the records it
// reads (libzip's own open reads every record of the archive first: some
// 300 bytes each, 90 MB for 300,000 members). A member is unpacked by libzip
// from a view that holds that member alone: its local header and data as the
// archive has them, then one central record and the end record made here.
#include <zip.h>

#include <cstring>
#include <vector>

#include "platform/archive/archive_file.h"
#include "platform/archive/archive_members.h"
#include "platform/archive/reduce_decoder.h"

namespace kestamor {
namespace {

constexpr std::uint32_t kLocalSig = 0x04034b50, kCentralSig = 0x02014b50, kEndSig = 0x06054b50;
constexpr std::uint32_t kEnd64Sig = 0x06064b50, kLocator64Sig = 0x07064b50;

struct CentralRecord {
  ArchiveMember member;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t dosTime = 0, dosDate = 0;
  std::uint64_t localOffset = 0;
};

std::string methodName(std::uint16_t method) {
  switch (method) {
    case ZIP_CM_STORE: return "Stored";
    case 1: return "Shrunk";
    case 2: return "Reduce1";
    case 3: return "Reduce2";
    case 4: return "Reduce3";
    case 5: return "Reduce4";
    case 6: return "Implode";
    case ZIP_CM_DEFLATE: return "Deflate";
    case ZIP_CM_DEFLATE64: return "Defl64";
    case ZIP_CM_BZIP2: return "BZip2";
    case ZIP_CM_LZMA: return "LZMA";
    case ZIP_CM_XZ: return "XZ";
    default: return "Unknown";
  }
}

// Reduce, which libzip does not know, is decoded here.
bool isReduce(std::uint16_t method) { return method >= 2 && method <= 5; }

struct Directory {
  std::uint64_t start = 0, size = 0, entries = 0;
  std::int64_t shift = 0;  // bytes before the archive (a program in front of it)
};

// The end record, searched from the end over the longest comment there can be.
bool findDirectory(const ArchiveFile& f, Directory* d) {
  constexpr std::uint64_t kEndSize = 22, kMaxComment = 65535;
  if (f.size() < kEndSize) return false;
  std::uint64_t tail = std::min<std::uint64_t>(f.size(), kEndSize + kMaxComment);
  std::vector<unsigned char> buf(tail);
  std::uint64_t base = f.size() - tail;
  if (!f.read(base, buf.data(), buf.size())) return false;
  for (std::uint64_t i = tail - kEndSize + 1; i-- > 0;) {
    const unsigned char* e = buf.data() + i;
    if (le32At(e) != kEndSig) continue;
    std::uint64_t endAt = base + i;
    d->entries = le16At(e + 10);
    d->size = le32At(e + 12);
    d->start = le32At(e + 16);
    unsigned char loc[20];
    if (endAt >= 20 && f.read(endAt - 20, loc, 20) && le32At(loc) == kLocator64Sig) {
      unsigned char e64[56];
      std::uint64_t at64 = le64At(loc + 8);
      if (f.read(at64, e64, 56) && le32At(e64) == kEnd64Sig) {
        d->entries = le64At(e64 + 32);
        d->size = le64At(e64 + 40);
        d->start = le64At(e64 + 48);
        endAt = at64;
      }
    }
    // The directory ends where the end records begin; when its stated start
    // does not hold a record, the archive sits behind something else.
    unsigned char sig[4];
    if (d->size <= endAt && !(f.read(d->start, sig, 4) && le32At(sig) == kCentralSig)) {
      std::uint64_t real = endAt - d->size;
      if (f.read(real, sig, 4) && le32At(sig) == kCentralSig) {
        d->shift = static_cast<std::int64_t>(real) - static_cast<std::int64_t>(d->start);
        d->start = real;
      }
    }
    return true;
  }
  return false;
}

// Walks the records in order; false when the file has no ZIP directory.
template <class Visit>
bool walkCentral(const ArchiveFile& f, Visit&& visit) {
  Directory d;
  if (!findDirectory(f, &d)) return false;
  std::uint64_t at = d.start;
  std::vector<unsigned char> var;
  for (std::uint64_t i = 0; i < d.entries; ++i) {
    unsigned char h[46];
    if (!f.read(at, h, 46) || le32At(h) != kCentralSig) break;
    std::size_t nameLen = le16At(h + 28), extraLen = le16At(h + 30), commentLen = le16At(h + 32);
    var.resize(nameLen + extraLen);
    if (!f.read(at + 46, var.data(), var.size())) break;
    CentralRecord r;
    r.flags = static_cast<std::uint16_t>(le16At(h + 8));
    r.method = static_cast<std::uint16_t>(le16At(h + 10));
    r.dosTime = le16At(h + 12);
    r.dosDate = le16At(h + 14);
    ArchiveMember& m = r.member;
    m.index = static_cast<std::int64_t>(i);
    m.crc = le32At(h + 16);
    m.packedSize = le32At(h + 20);
    m.size = le32At(h + 24);
    r.localOffset = le32At(h + 42);
    // Sizes and the offset that do not fit 32 bits are in the ZIP64 field.
    for (std::size_t x = nameLen; x + 4 <= var.size();) {
      std::uint32_t id = le16At(&var[x]), len = le16At(&var[x + 2]);
      std::size_t p = x + 4, end = std::min(var.size(), p + len);
      if (id == 1) {
        auto take = [&](std::uint64_t& field) {
          if (field != 0xFFFFFFFFu || p + 8 > end) return;
          field = le64At(&var[p]);
          p += 8;
        };
        take(m.size);
        take(m.packedSize);
        take(r.localOffset);
      }
      x += 4 + len;
    }
    r.localOffset = static_cast<std::uint64_t>(static_cast<std::int64_t>(r.localOffset) + d.shift);
    m.storedName.assign(reinterpret_cast<const char*>(var.data()), nameLen);
    m.method = methodName(r.method);
    setDosTime(m, r.dosDate, r.dosTime);
    std::uint32_t attributes = le32At(h + 38);
    m.directory = (!m.storedName.empty() && (m.storedName.back() == '/' || m.storedName.back() == '\\')) ||
                  ((attributes & 0x10) != 0 && m.size == 0 && (le16At(h + 4) >> 8) == 0);
    m.inProcess = zip_compression_method_supported(r.method, 0) != 0 || isReduce(r.method);
    if (!visit(r)) break;
    at += 46 + nameLen + extraLen + commentLen;
  }
  return true;
}

void put16(std::string& s, std::uint32_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& s, std::uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}

// The archive libzip sees: the member's local header and data, read from the
// archive file, then the directory made here.
struct OneMemberView {
  const ArchiveFile* file;
  std::uint64_t from = 0, length = 0;  // the local header and data in the file
  std::string tail;                    // central record and end record
  std::uint64_t pos = 0;
  zip_error_t error;

  std::uint64_t total() const { return length + tail.size(); }
};

zip_int64_t viewCallback(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* v = static_cast<OneMemberView*>(userdata);
  switch (cmd) {
    case ZIP_SOURCE_OPEN: v->pos = 0; return 0;
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_FREE: return 0;
    case ZIP_SOURCE_READ: {
      std::uint64_t n = std::min<std::uint64_t>(len, v->total() - std::min(v->pos, v->total()));
      auto* out = static_cast<unsigned char*>(data);
      std::uint64_t done = 0;
      if (v->pos < v->length && n > 0) {
        std::uint64_t part = std::min(n, v->length - v->pos);
        if (!v->file->read(v->from + v->pos, out, static_cast<std::size_t>(part))) {
          zip_error_set(&v->error, ZIP_ER_READ, EIO);
          return -1;
        }
        done = part;
      }
      if (done < n) {
        std::uint64_t t = v->pos + done - v->length;
        std::memcpy(out + done, v->tail.data() + t, static_cast<std::size_t>(n - done));
        done = n;
      }
      v->pos += done;
      return static_cast<zip_int64_t>(done);
    }
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->size = v->total();
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_SEEK: {
      zip_int64_t to = zip_source_seek_compute_offset(v->pos, v->total(), data, len, &v->error);
      if (to < 0) return -1;
      v->pos = static_cast<std::uint64_t>(to);
      return 0;
    }
    case ZIP_SOURCE_TELL: return static_cast<zip_int64_t>(v->pos);
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&v->error, data, len);
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                            ZIP_SOURCE_SUPPORTS, -1);
    default: zip_error_set(&v->error, ZIP_ER_OPNOTSUPP, 0); return -1;
  }
}

// The central record of member index; false when there is none.
bool findMember(const ArchiveFile& f, std::int64_t index, CentralRecord& rec) {
  bool found = false;
  walkCentral(f, [&](const CentralRecord& r) {
    if (r.member.index != index) return true;
    rec = r;
    found = true;
    return false;
  });
  return found;
}

// A Reduced member goes to the decoder of its own; only the member's own
// packed bytes are read, a piece at a time.
UnpackResult unpackReduced(const ArchiveFile& f, const CentralRecord& rec, std::uint64_t headerLength,
                           const ByteSink& sink) {
  if ((rec.flags & 1) != 0) return UnpackResult::damaged;  // encrypted: no password here
  const ArchiveMember& m = rec.member;
  std::uint64_t at = rec.localOffset + headerLength;
  const std::uint64_t end = at + m.packedSize;
  auto input = [&](unsigned char* out, std::size_t count) -> std::ptrdiff_t {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, end - at));
    if (n == 0) return 0;
    if (!f.read(at, out, n)) return -1;
    at += n;
    return static_cast<std::ptrdiff_t>(n);
  };
  return unreduce(rec.method - 1, m.size, m.crc, input, sink);
}

// The view's tail: a central directory of the one member, whose local header
// is the view's first byte, and the end record after it (viewLength: the
// local header and data).
std::string oneMemberCentral(const CentralRecord& rec, std::uint64_t viewLength) {
  const ArchiveMember& m = rec.member;
  std::string t;
  put32(t, kCentralSig);
  put16(t, 20);  // made by
  put16(t, 20);  // needed
  put16(t, rec.flags);
  put16(t, rec.method);
  put16(t, rec.dosTime);
  put16(t, rec.dosDate);
  put32(t, m.crc);
  put32(t, static_cast<std::uint32_t>(m.packedSize));
  put32(t, static_cast<std::uint32_t>(m.size));
  put16(t, static_cast<std::uint32_t>(m.storedName.size()));
  put16(t, 0);
  put16(t, 0);
  put16(t, 0);
  put16(t, 0);
  put32(t, 0);
  put32(t, 0);  // the local header is the view's first byte
  t += m.storedName;
  std::uint32_t centralSize = static_cast<std::uint32_t>(t.size());
  put32(t, kEndSig);
  put16(t, 0);
  put16(t, 0);
  put16(t, 1);
  put16(t, 1);
  put32(t, centralSize);
  put32(t, static_cast<std::uint32_t>(viewLength));
  put16(t, 0);
  return t;
}

// libzip opens the view as an archive of its own and decodes its one member
// into sink. The view's error is finished here.
UnpackResult unpackThroughLibzip(OneMemberView& view, const ByteSink& sink) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_function_create(viewCallback, &view, &err);
  if (src == nullptr) return UnpackResult::damaged;
  zip_t* z = zip_open_from_source(src, ZIP_RDONLY, &err);
  zip_error_fini(&err);
  if (z == nullptr) {
    zip_source_free(src);
    zip_error_fini(&view.error);
    return UnpackResult::damaged;
  }
  UnpackResult result = UnpackResult::ok;
  zip_file_t* zf = zip_fopen_index(z, 0, 0);
  if (zf == nullptr) result = UnpackResult::damaged;
  char buf[65536];
  while (zf != nullptr) {
    zip_int64_t got = zip_fread(zf, buf, sizeof buf);
    if (got < 0) {
      result = UnpackResult::damaged;  // damaged data or a bad check value
      break;
    }
    if (got == 0) break;
    if (!sink(buf, static_cast<std::size_t>(got))) {
      result = UnpackResult::stopped;
      break;
    }
  }
  if (zf != nullptr) zip_fclose(zf);
  zip_discard(z);  // frees the source too
  zip_error_fini(&view.error);
  return result;
}

}  // namespace

bool walkZipMembers(ReadFile& file, const MemberVisitor& visit) {
  ArchiveFile f(file);
  return walkCentral(f, [&](const CentralRecord& r) { return visit(r.member); });
}

UnpackResult unpackZipMember(ReadFile& file, std::int64_t index, const ByteSink& sink) {
  ArchiveFile f(file);
  CentralRecord rec;
  if (index < 0) return UnpackResult::noSuchMember;
  if (!findMember(f, index, rec)) return UnpackResult::noSuchMember;
  // No member the viewer unpacks comes near 4 GiB (it refuses far less), so
  // the view's records need no ZIP64 fields.
  const ArchiveMember& m = rec.member;
  if (m.size > 0xFFFFFFF0u || m.packedSize > 0xFFFFFFF0u) return UnpackResult::damaged;
  unsigned char local[30];
  if (!f.read(rec.localOffset, local, 30) || le32At(local) != kLocalSig) return UnpackResult::damaged;
  std::uint64_t headerLength = 30 + le16At(local + 26) + le16At(local + 28);

  if (rec.localOffset + headerLength + m.packedSize > f.size()) return UnpackResult::damaged;
  if (isReduce(rec.method)) return unpackReduced(f, rec, headerLength, sink);

  OneMemberView view;
  view.file = &f;
  view.from = rec.localOffset;
  view.length = headerLength + m.packedSize;
  if (view.from + view.length > f.size()) return UnpackResult::damaged;
  zip_error_init(&view.error);
  view.tail = oneMemberCentral(rec, view.length);
  return unpackThroughLibzip(view, sink);
}
}  // namespace kestamor
