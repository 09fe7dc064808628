/*
 * Serves one file front to back through a 64 KB buffer. A successful open sets the size, the time
 * and an empty buffer; each read then copies out of the buffer and refills it from offset_ when it
 * is used up. Reading in 1024-byte blocks, one full refill lasts 64 blocks.
 */
#include "download/sender_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kestamor {

namespace {
constexpr std::size_t kPiece = 64 * 1024;
}

SenderFile::~SenderFile() { close(); }

SenderFile::OpenResult SenderFile::open(const DosFs& fs, std::string_view path) {
  close();
  error_ = 0;
  if (path.empty()) return OpenResult::missing;
  int err = 0;
  int code = fs.openRead(path, &file_, &err);
  if (code != dos::kOk) {
    file_.reset();
    error_ = err;
    // These three errno values count as missing whatever code came with them.
    bool missing = code == dos::kFileNotFound || code == dos::kPathNotFound || code == dos::kDriveNotReady ||
                   err == EISDIR || err == ENODEV || err == ENAMETOOLONG;
    return missing ? OpenResult::missing : OpenResult::failed;
  }
  size_ = file_->size();
  modified_ = file_->modified().tv_sec > 0 ? file_->modified().tv_sec : 0;
  offset_ = 0;
  buffer_.resize(kPiece);
  // Equal marks mean an empty buffer, so the first read fetches from offset 0.
  begin_ = end_ = 0;
  file_->adviseSequential();
  return OpenResult::opened;
}

std::ptrdiff_t SenderFile::read(unsigned char* out, std::size_t count) {
  std::size_t done = 0;
  while (done < count && file_) {
    if (begin_ == end_) {
      std::ptrdiff_t n = file_->readAt(buffer_.data(), buffer_.size(), offset_);
      if (n < 0) {
        error_ = file_->error();
        return -1;
      }
      // End of file: the bytes gathered so far are returned, 0 if none.
      if (n == 0) break;
      offset_ += n;
      begin_ = 0;
      end_ = static_cast<std::size_t>(n);
    }
    std::size_t take = std::min(count - done, end_ - begin_);
    std::memcpy(out + done, buffer_.data() + begin_, take);
    begin_ += take;
    done += take;
  }
  return static_cast<std::ptrdiff_t>(done);
}

void SenderFile::close() {
  file_.reset();
}

}  // namespace kestamor
