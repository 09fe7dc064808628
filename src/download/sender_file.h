#pragma once
// The file being sent: opened once, read front to back in large pieces so
// that a 1024-byte block rarely costs a system call of its own.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/fs/dos_fs.h"

namespace kestamor {

class SenderFile {
 public:
  enum class OpenResult { opened, missing, failed };

  SenderFile() = default;
  ~SenderFile();
  SenderFile(const SenderFile&) = delete;
  SenderFile& operator=(const SenderFile&) = delete;

  // A DOS or Linux path, opened through the file layer (a directory or a
  // disc image). missing: no such regular file (a directory, FIFO or device
  // counts as missing; so does a drive without a disc); failed: it exists
  // but cannot be opened (error() tells why).
  OpenResult open(const DosFs& fs, std::string_view path);
  bool isOpen() const { return file_ != nullptr; }
  std::int64_t size() const { return size_; }
  // The modification time in seconds since 1970 (UTC); 0 when unknown.
  std::int64_t modified() const { return modified_; }
  // Copies up to count bytes into out; returns how many (fewer only at the
  // end of the file), or -1 on a read error (error() tells why).
  std::ptrdiff_t read(unsigned char* out, std::size_t count);
  int error() const { return error_; }
  void close();

 private:
  std::unique_ptr<ReadFile> file_;
  std::int64_t offset_ = 0;  // where the next piece is read
  std::int64_t size_ = 0;
  std::int64_t modified_ = 0;
  int error_ = 0;
  std::vector<unsigned char> buffer_;
  std::size_t begin_ = 0, end_ = 0;
};

}  // namespace kestamor
