/*
 * Lets libzip read an archive through a ReadFile by answering its source commands from a
 * heap-allocated state. That state holds the read position and the last error, which the commands
 * share. Once the source exists it owns the state, which the free command deletes; the ReadFile is
 * only borrowed.
 */
#include "platform/archive/zip_source.h"

#include <cerrno>
#include <cstdint>

namespace kestamor {
namespace {

struct SourceState {
  ReadFile* file;
  std::uint64_t offset = 0;
  zip_error_t error;
};

zip_int64_t callback(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* s = static_cast<SourceState*>(userdata);
  const auto size = static_cast<std::uint64_t>(s->file->size());
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      s->offset = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      if (s->offset >= size || len == 0) return 0;
      std::ptrdiff_t n = s->file->readAt(data, static_cast<std::size_t>(len), static_cast<std::int64_t>(s->offset));
      if (n < 0) {
        zip_error_set(&s->error, ZIP_ER_READ, s->file->error() ? s->file->error() : EIO);
        return -1;
      }
      // A short read moves the offset only by what arrived: 300 bytes for a request of 500 at
      // offset 1000 leave it at 1300.
      s->offset += static_cast<std::uint64_t>(n);
      return n;
    }
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &s->error);
      if (st == nullptr) return -1;
      zip_stat_init(st);
      st->size = size;
      st->mtime = s->file->modified().tv_sec;
      st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&s->error, data, len);
    case ZIP_SOURCE_FREE:
      zip_error_fini(&s->error);
      delete s;
      return 0;
    case ZIP_SOURCE_SEEK: {
      zip_int64_t to = zip_source_seek_compute_offset(s->offset, size, data, len, &s->error);
      if (to < 0) return -1;
      s->offset = static_cast<std::uint64_t>(to);
      return 0;
    }
    case ZIP_SOURCE_TELL: return static_cast<zip_int64_t>(s->offset);
    case ZIP_SOURCE_SUPPORTS: return ZIP_SOURCE_SUPPORTS_SEEKABLE;
    default: zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0); return -1;
  }
}

}  // namespace

zip_source_t* zipSourceOver(ReadFile& file, zip_error_t* error) {
  auto* state = new SourceState{&file, 0, {}};
  zip_error_init(&state->error);
  zip_source_t* src = zip_source_function_create(callback, state, error);
  if (src == nullptr) {
    // No source took the state over, so no free command will come for it.
    zip_error_fini(&state->error);
    delete state;
  }
  return src;
}

zip_t* openZipOver(ReadFile& file, int flags) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zipSourceOver(file, &error);
  zip_t* z = src ? zip_open_from_source(src, flags | ZIP_RDONLY, &error) : nullptr;
  // A successful open takes the source over, and closing the archive frees it; after a failed open
  // it is still held here, and freeing it also deletes its state.
  if (z == nullptr && src != nullptr) zip_source_free(src);
  zip_error_fini(&error);
  return z;
}

}  // namespace kestamor
