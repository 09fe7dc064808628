#pragma once
// Text files as the door reads them: line by line, one line in memory at a
// time. A line ends at CR LF, a lone CR or a lone LF; the last line needs no
// end. Lines longer than kMaxLine keep their first kMaxLine bytes (the rest of
// that line is skipped), so a hostile file cannot make the door hold more.
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "platform/fs/dos_fs.h"

namespace kestamor {

class TextReader {
 public:
  static constexpr std::size_t kMaxLine = 32767;

  TextReader() = default;
  ~TextReader() { close(); }
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;
  TextReader(TextReader&& other) noexcept;
  TextReader& operator=(TextReader&& other) noexcept;

  // Opens for reading (DosFs::openRead: a file of a directory or of a disc
  // image); with lock, a shared lock on the whole file is held until close.
  // Returns 0 or a DOS result code; *err gets the errno. A lock another
  // program holds is waited for with the file system's patience, then fails
  // as a sharing violation (32, EAGAIN).
  int open(const DosFs& fs, std::string_view path, bool lock, int* err = nullptr);
  bool isOpen() const { return file_ != nullptr; }
  // The next line without its end; false at the end of the file. A read
  // error also ends the file and sets error().
  bool readLine(std::string& line);
  // Up to n raw bytes (DISK.CLR records); fewer at the end of the file.
  std::string readBytes(std::size_t n);
  // The unread bytes as they come, a buffer at a time, not copied; empty at
  // the end of the file (or on a read error). The view holds until the next
  // read.
  std::string_view readBlock();
  // Back to the start of the file, the same file and lock kept.
  void rewind();
  int error() const { return error_; }
  void close();

 private:
  // Reads are buffered here and lines cut with memchr: a search reads every
  // file list of a CD, so a line costs a few calls, not one per byte.
  static constexpr std::size_t kBuffer = 65536;
  bool fill();  // more bytes into the buffer; false at the end or on an error

  std::unique_ptr<ReadFile> file_;
  std::int64_t offset_ = 0;  // where the next fill reads
  int error_ = 0;
  std::unique_ptr<char[]> buffer_;
  std::size_t start_ = 0;  // unread bytes are buffer_[start_, end_)
  std::size_t end_ = 0;
  bool atEnd_ = false;
};

// Appends text (lines already ended by CR LF) under an exclusive lock
// on the whole file (when lock is set), creating the file when needed. A
// lock held elsewhere is waited for as TextReader::open waits for it.
// Returns 0 or a DOS result code; *err gets the errno.
int appendLines(const DosFs& fs, std::string_view path, std::string_view text, bool lock, int* err = nullptr);

}  // namespace kestamor
