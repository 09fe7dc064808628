#include <lhasa.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/archive/archive_members.h"

namespace kestamor {
namespace {

// liblhasa reads through callbacks: here positioned reads of the ReadFile,
// from a position of our own.
struct Stream {
  ReadFile* file;
  std::uint64_t at = 0;
};
int readStream(void* handle, void* buf, std::size_t len) {
  auto* s = static_cast<Stream*>(handle);
  std::ptrdiff_t n = s->file->readAt(buf, len, static_cast<std::int64_t>(s->at));
  if (n < 0) return -1;
  s->at += static_cast<std::uint64_t>(n);
  return static_cast<int>(n);
}
// Without a skip of its own, liblhasa skips a member by reading it, and a
// header that gives more packed bytes than the file holds keeps it reading
// at the end of the file for ever. A skip past the end fails instead.
int skipStream(void* handle, std::size_t bytes) {
  auto* s = static_cast<Stream*>(handle);
  auto size = static_cast<std::uint64_t>(std::max<std::int64_t>(s->file->size(), 0));
  if (s->at > size || bytes > size - s->at) return 0;
  s->at += bytes;
  return 1;
}
void closeStream(void*) {}  // the file belongs to the caller
const LHAInputStreamType kStreamType = {readStream, skipStream, closeStream};

class LzhFile {
 public:
  explicit LzhFile(ReadFile& file) : stream_{&file} {
    input_ = lha_input_stream_new(&kStreamType, &stream_);
    if (input_ != nullptr) reader_ = lha_reader_new(input_);
  }
  ~LzhFile() {
    if (reader_ != nullptr) lha_reader_free(reader_);
    if (input_ != nullptr) lha_input_stream_free(input_);
  }
  LzhFile(const LzhFile&) = delete;
  LzhFile& operator=(const LzhFile&) = delete;
  LHAReader* reader() const { return reader_; }

 private:
  Stream stream_;
  LHAInputStream* input_ = nullptr;
  LHAReader* reader_ = nullptr;
};

// The name as the archive holds it. liblhasa gives the names of MS-DOS
// headers (levels 0 and 1) in lower case; the listing shows the archive's
// own bytes, which those headers keep at offset 22 after their length.
std::string storedName(const LHAFileHeader* h) {
  if (h->header_level <= 1 && h->raw_data != nullptr && h->raw_data_len > 22) {
    std::size_t len = h->raw_data[21];
    if (22 + len <= h->raw_data_len) return std::string(reinterpret_cast<const char*>(h->raw_data) + 22, len);
  }
  std::string name = h->path ? h->path : "";
  if (h->filename) name += h->filename;
  return name;
}

std::uint16_t crc16Update(std::uint16_t crc, const char* data, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= static_cast<unsigned char>(data[i]);
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

bool isDirectoryOrLink(const LHAFileHeader* h) {
  return std::strcmp(h->compress_method, LHA_COMPRESS_TYPE_DIR) == 0 || h->symlink_target != nullptr;
}

}  // namespace

bool walkLzhMembers(ReadFile& archive, const MemberVisitor& visit) {
  LzhFile file(archive);
  if (file.reader() == nullptr) return false;
  std::int64_t index = 0;
  for (LHAFileHeader* h; (h = lha_reader_next_file(file.reader())) != nullptr; ++index) {
    ArchiveMember m;
    m.index = index;
    m.storedName = storedName(h);
    m.directory = isDirectoryOrLink(h);
    m.size = h->length;
    m.packedSize = h->compressed_length;
    m.method = std::string(h->compress_method, strnlen(h->compress_method, sizeof h->compress_method));
    m.crc = h->crc;
    setUnixTime(m, static_cast<std::time_t>(h->timestamp));
    m.inProcess = !m.directory && lha_decoder_for_name(h->compress_method) != nullptr;
    if (!visit(m)) break;
  }
  return true;
}

UnpackResult unpackLzhMember(ReadFile& archive, std::int64_t index, const ByteSink& sink) {
  LzhFile file(archive);
  if (file.reader() == nullptr || index < 0) return UnpackResult::noSuchMember;
  LHAFileHeader* h = nullptr;
  for (std::int64_t i = 0; i <= index; ++i)
    if ((h = lha_reader_next_file(file.reader())) == nullptr) return UnpackResult::noSuchMember;
  if (isDirectoryOrLink(h)) return UnpackResult::noSuchMember;
  std::uint16_t crc = 0;
  std::uint64_t total = 0;
  char buf[65536];
  for (;;) {
    std::size_t got = lha_reader_read(file.reader(), buf, sizeof buf);
    if (got == 0) break;
    crc = crc16Update(crc, buf, got);
    total += got;
    if (!sink(buf, got)) return UnpackResult::stopped;
  }
  // The reader stops at a damaged stream without saying so: the length and
  // the check value tell.
  if (total != h->length || crc != h->crc) return UnpackResult::damaged;
  return UnpackResult::ok;
}

}  // namespace kestamor
