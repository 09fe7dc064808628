#pragma once
// A file opened for reading through DosFs::openRead: a regular Linux file or
// a file inside a disc image. Readers see only its size, its modification
// time and positioned reads, so a file on an image and one on a mounted disc
// are read by the same code.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

namespace kestamor {

class LockPatience;

class ReadFile {
 public:
  ReadFile(std::int64_t size, struct timespec modified) : size_(size), modified_(modified) {}
  virtual ~ReadFile() = default;
  ReadFile(const ReadFile&) = delete;
  ReadFile& operator=(const ReadFile&) = delete;

  std::int64_t size() const { return size_; }
  const struct timespec& modified() const { return modified_; }

  // Reads up to count bytes from offset: fewer only at the end of the file
  // (0 at or past it), -1 on a read error (error() gives the errno).
  virtual std::ptrdiff_t readAt(void* out, std::size_t count, std::int64_t offset) = 0;
  int error() const { return error_; }

  // The shared-file convention: a read lock on the whole file until the
  // file is closed, a lock another program holds waited for with patience
  // (platform/fs/file_lock.h); 0 or an errno (EAGAIN: still held). A disc
  // image is read-only and needs none.
  virtual int lockShared(LockPatience* patience = nullptr) {
    (void)patience;
    return 0;
  }
  // The file will be read once, front to back (a transfer).
  virtual void adviseSequential() {}
  // The open descriptor of a Linux file, for a program that reads the file
  // in place; -1 for a window of a disc image, which has none.
  virtual int descriptor() const { return -1; }

 protected:
  int error_ = 0;

 private:
  std::int64_t size_;
  struct timespec modified_;
};

// A regular Linux file on an open descriptor (closed with the object).
class LinuxReadFile final : public ReadFile {
 public:
  LinuxReadFile(int fd, std::int64_t size, struct timespec modified) : ReadFile(size, modified), fd_(fd) {}
  ~LinuxReadFile() override;

  std::ptrdiff_t readAt(void* out, std::size_t count, std::int64_t offset) override;
  int lockShared(LockPatience* patience = nullptr) override;
  void adviseSequential() override;
  int descriptor() const override { return fd_; }

 private:
  int fd_;
  bool locked_ = false;
};

// Opens a Linux path for reading without ever waiting on it: with O_NONBLOCK,
// so a FIFO or a device cannot hold the door, and only a regular file is
// kept. 0 and *file set, or an errno: ENOENT, ENOTDIR, EACCES, ..., and
// EISDIR for a directory, ENODEV for anything else that is not a regular
// file (FIFO, device, socket).
int openLinuxForReading(const std::string& path, std::unique_ptr<ReadFile>* file);

// Reads at most maxBytes from the start of the Linux file at path, opened as
// openLinuxForReading opens it, into *bytes. 0 or the errno (*bytes then
// empty).
int readLinuxFile(const std::string& path, std::size_t maxBytes, std::string* bytes);

}  // namespace kestamor
