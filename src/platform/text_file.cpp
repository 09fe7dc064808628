/*
 * Reads lines or raw bytes through stdio and appends text through a bare descriptor, after
 * DosFs::resolve has turned the DOS path into a Linux one. Opening and appending return 0 or a DOS
 * code, with the errno value in *err. Errors met while reading are kept in error_, because
 * readLine and readBytes report them only as an early end.
 */
#include "platform/text_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace kestamor {
namespace {

bool lockWhole(int fd, short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;  // the whole file, however long it grows
  // F_SETLKW waits until a conflicting lock is gone, and a signal only restarts the wait. On
  // another error the callers carry on without a lock.
  while (::fcntl(fd, F_SETLKW, &fl) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

void unlockWhole(int fd) {
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  ::fcntl(fd, F_SETLK, &fl);
}

}  // namespace

// The source keeps a null file_, so its close() returns at once and the stream is closed only
// once.
TextReader::TextReader(TextReader&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)), locked_(other.locked_), error_(other.error_) {}

TextReader& TextReader::operator=(TextReader&& other) noexcept {
  if (this != &other) {
    close();
    file_ = std::exchange(other.file_, nullptr);
    locked_ = other.locked_;
    error_ = other.error_;
  }
  return *this;
}

int TextReader::open(const DosFs& fs, std::string_view path, bool lock, int* err) {
  close();
  error_ = 0;
  int code = 0;
  std::string real = fs.resolve(path, &code);
  if (real.empty()) {
    if (err) *err = ENOENT;
    return code ? code : dos::kFileNotFound;
  }
  int fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (err) *err = errno;
    return dosCodeFor(errno);
  }
  file_ = ::fdopen(fd, "rb");
  if (file_ == nullptr) {
    int e = errno;
    ::close(fd);
    if (err) *err = e;
    return dosCodeFor(e);
  }
  locked_ = lock && lockWhole(fd, F_RDLCK);
  return 0;
}

bool TextReader::readLine(std::string& line) {
  line.clear();
  if (file_ == nullptr) return false;
  bool any = false;
  for (;;) {
    int c = std::getc(file_);
    // Characters before the end still form a last line: "a\nb" gives "a", "b", then false, and an
    // empty file gives false at once.
    if (c == EOF) {
      if (std::ferror(file_)) error_ = errno ? errno : EIO;
      return any;
    }
    any = true;
    if (c == '\n') return true;
    if (c == '\r') {
      // CR, LF and CR LF each end one line, so a character after CR that is not LF goes back to
      // start the next line.
      int next = std::getc(file_);
      if (next != '\n' && next != EOF) std::ungetc(next, file_);
      return true;
    }
    // The excess of an overlong line is read and dropped, so it does not turn up as the next line.
    if (line.size() < kMaxLine) line.push_back(static_cast<char>(c));
  }
}

std::string TextReader::readBytes(std::size_t n) {
  std::string out;
  if (file_ == nullptr) return out;
  out.resize(n);
  std::size_t got = std::fread(out.data(), 1, n, file_);
  if (got < n && std::ferror(file_)) error_ = errno ? errno : EIO;
  out.resize(got);
  return out;
}

void TextReader::close() {
  if (file_ == nullptr) return;
  if (locked_) unlockWhole(::fileno(file_));
  std::fclose(file_);
  file_ = nullptr;
  locked_ = false;
}

int appendLines(const DosFs& fs, std::string_view path, std::string_view text, bool lock, int* err) {
  int code = 0;
  std::string real = fs.resolve(path, &code);
  if (real.empty()) {
    if (err) *err = ENOENT;
    return code ? code : dos::kPathNotFound;
  }
  int fd = ::open(real.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (err) *err = errno;
    return dosCodeFor(errno);
  }
  bool locked = lock && lockWhole(fd, F_WRLCK);
  int result = 0;
  std::size_t done = 0;
  // write may take only part of the text. After a failure the part already written stays in the
  // file.
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (err) *err = errno;
      result = dosCodeFor(errno);
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (locked) unlockWhole(fd);
  ::close(fd);
  return result;
}

}  // namespace kestamor
