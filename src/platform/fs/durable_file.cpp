/*
 * Carries one error through open, write, flush, sync and close: once err_ is set, put writes
 * nothing more and finish returns it.
 */
#include "platform/fs/durable_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace kestamor {

DurableFile::DurableFile(const std::string& path) : path_(path) {
  file_ = std::fopen(path.c_str(), "wbx");
  if (file_ == nullptr) err_ = errno;
}

DurableFile::~DurableFile() {
  if (file_ != nullptr) std::fclose(file_);
}

void DurableFile::line(std::string_view text) {
  put(text);
  put("\r\n");
}

void DurableFile::put(std::string_view bytes) {
  if (file_ == nullptr || err_ != 0) return;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) err_ = errno ? errno : EIO;
}

int DurableFile::finish() {
  if (file_ == nullptr) return err_;
  if (err_ == 0 && std::fflush(file_) != 0) err_ = errno;
  // fsync reaches only what the kernel already holds, so stdio's buffer has to be flushed first.
  if (err_ == 0 && ::fsync(::fileno(file_)) != 0) err_ = errno;
  if (std::fclose(file_) != 0 && err_ == 0) err_ = errno;
  file_ = nullptr;
  return err_;
}

}  // namespace kestamor
