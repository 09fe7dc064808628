/*
 * Reads text through a buffer from files opened by DosFs, and appends text to a file under an
 * optional lock. open gets the file, fill loads the next piece, and readLine, readBlock and
 * readBytes take from the same window, start_ to end_, so they can be mixed and each goes on where
 * the last stopped. A read error ends the text just as the end of the file does; only error_ tells
 * them apart.
 */
#include "platform/fs/text_file.h"

#include "platform/fs/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace kestamor {

// The source's offset and window go back to zero, so no old position is left to point into the
// buffer it gave away. error_ is copied, not cleared.
TextReader::TextReader(TextReader&& other) noexcept
    : file_(std::move(other.file_)),
      offset_(std::exchange(other.offset_, 0)),
      error_(other.error_),
      buffer_(std::move(other.buffer_)),
      start_(std::exchange(other.start_, 0)),
      end_(std::exchange(other.end_, 0)),
      atEnd_(std::exchange(other.atEnd_, false)) {}

TextReader& TextReader::operator=(TextReader&& other) noexcept {
  if (this != &other) {
    close();
    file_ = std::move(other.file_);
    offset_ = std::exchange(other.offset_, 0);
    error_ = other.error_;
    buffer_ = std::move(other.buffer_);
    start_ = std::exchange(other.start_, 0);
    end_ = std::exchange(other.end_, 0);
    atEnd_ = std::exchange(other.atEnd_, false);
  }
  return *this;
}

int TextReader::open(const DosFs& fs, std::string_view path, bool lock, int* err) {
  close();
  error_ = 0;
  int e = 0;
  int code = fs.openRead(path, &file_, &e);
  if (code != dos::kOk) {
    // A failure may come without an errno; ENOENT then stands in, so *err is not 0 on a failed
    // open.
    if (err) *err = e ? e : ENOENT;
    return code;
  }
  // close() keeps the buffer, so a reader used for many files allocates it once.
  if (!buffer_) buffer_ = std::make_unique<char[]>(kBuffer);
  offset_ = 0;
  start_ = end_ = 0;
  atEnd_ = false;
  if (lock) {
    // Held by another program past the patience: a sharing violation. A
    // file system without locks (or a disc image) is read unlocked.
    if (file_->lockShared(fs.lockPatience()) == EAGAIN) {
      close();
      if (err) *err = EAGAIN;
      return dos::kSharingViolation;
    }
  }
  return 0;
}

bool TextReader::fill() {
  if (!file_ || atEnd_) return false;
  // Whatever is left in the window is dropped, so callers come here only when start_ equals end_.
  start_ = end_ = 0;
  std::ptrdiff_t n = file_->readAt(buffer_.get(), kBuffer, offset_);
  if (n > 0) {
    end_ = static_cast<std::size_t>(n);
    offset_ += n;
    return true;
  }
  if (n < 0) error_ = file_->error() ? file_->error() : EIO;
  // Set on an error too, so later calls do not retry the read until rewind or a new open.
  atEnd_ = true;
  return false;
}

bool TextReader::readLine(std::string& line) {
  line.clear();
  if (!file_) return false;
  bool any = false;
  for (;;) {
    // A last line without a line end still counts: "ab\ncd" gives "ab", "cd", then false, while
    // "ab\n" gives "ab", then false.
    if (start_ == end_ && !fill()) return any;
    any = true;
    const char* from = buffer_.get() + start_;
    std::size_t avail = end_ - start_;
    // The first line end in the buffer: an LF, or a CR before it.
    const void* lf = std::memchr(from, '\n', avail);
    // The CR is sought only before the LF, so the earlier of the two ends the line: "a\rb\n" gives
    // "a", then "b".
    std::size_t span = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - from) : avail;
    const void* cr = std::memchr(from, '\r', span);
    if (cr) span = static_cast<std::size_t>(static_cast<const char*>(cr) - from);
    // Text past kMaxLine is dropped, but the scan runs on to the line end, so the excess does not
    // turn up as the next line.
    if (line.size() < kMaxLine) line.append(from, std::min(span, kMaxLine - line.size()));
    if (!lf && !cr) {
      start_ = end_;  // the line goes on in the next buffer
      continue;
    }
    start_ += span + 1;
    if (cr) {
      // CR LF is one line end, also when the LF comes with the next read.
      if (start_ == end_ && !fill()) return true;
      if (buffer_[start_] == '\n') ++start_;
    }
    return true;
  }
}

std::string_view TextReader::readBlock() {
  if (!file_ || (start_ == end_ && !fill())) return {};
  std::string_view block(buffer_.get() + start_, end_ - start_);
  // The whole window counts as read. The view points into buffer_, so it holds only until the next
  // fill overwrites it.
  start_ = end_;
  return block;
}

// Reads give their own offset, so there is nothing to seek; the file stays open and keeps its
// lock.
void TextReader::rewind() {
  offset_ = 0;
  start_ = end_ = 0;
  atEnd_ = false;
  error_ = 0;
}

std::string TextReader::readBytes(std::size_t n) {
  std::string out;
  if (!file_) return out;
  while (out.size() < n) {
    // Fewer than n bytes come back only at the end of the file or on a read error.
    if (start_ == end_ && !fill()) break;
    std::size_t take = std::min(n - out.size(), end_ - start_);
    out.append(buffer_.get() + start_, take);
    start_ += take;
  }
  return out;
}

void TextReader::close() {
  // error_ is left alone, so it can still be asked for after closing; open and rewind clear it.
  if (!file_) return;
  file_.reset();  // its lock goes with it
  offset_ = 0;
  start_ = end_ = 0;
  atEnd_ = false;
}

int appendLines(const DosFs& fs, std::string_view path, std::string_view text, bool lock, int* err) {
  int code = 0;
  std::string real = fs.resolve(path, &code);
  if (real.empty()) {
    if (err) *err = ENOENT;
    return code ? code : dos::kPathNotFound;
  }
  // Closed however this is left: the wait for the lock may end the call.
  struct Fd {
    int fd;
    ~Fd() {
      if (fd >= 0) ::close(fd);
    }
  } file{::open(real.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644)};
  int fd = file.fd;
  if (fd < 0) {
    if (err) *err = errno;
    return dosCodeFor(errno);
  }
  // 0 means the lock is held and -1 that none was asked for. An error other than EAGAIN lets the
  // append go on unlocked.
  int locked = lock ? lockWholeFile(fd, F_WRLCK, fs.lockPatience()) : -1;
  if (locked == EAGAIN) {
    if (err) *err = EAGAIN;
    return dos::kSharingViolation;
  }
  int result = 0;
  std::size_t done = 0;
  while (done < text.size()) {
    // O_APPEND puts each write at the current end of the file. After a failure, the part already
    // written stays.
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (err) *err = errno;
      result = dosCodeFor(errno);
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (locked == 0) unlockWholeFile(fd);
  return result;
}

}  // namespace kestamor
