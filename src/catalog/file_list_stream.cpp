/*
 * Cuts a file list into pages of non-blank lines, reading one line beyond each full page so that
 * the caller knows whether another follows.
 */
#include "catalog/file_list_stream.h"

#include "catalog/catalogue.h"
#include "core/config_files.h"

namespace kestamor {

int FileListStream::open(const DosFs& fs, const std::string& path, bool lock, int* err) {
  held_.reset();
  return reader_.open(fs, path, lock, err);
}

bool FileListStream::nextLine(std::string& line) {
  while (reader_.readLine(raw_)) {
    line = trimBlanks(raw_);
    if (classifyFileLine(line) != FileLineKind::empty) return true;
  }
  return false;
}

void FileListStream::nextPage(std::vector<std::string>& page) {
  page.clear();
  // The held line was already taken from the reader, so it must lead this page or be lost.
  if (held_) {
    page.push_back(std::move(*held_));
    held_.reset();
  }
  std::string line;
  while (page.size() < kPageLines && nextLine(line)) page.push_back(std::move(line));
  if (page.size() == kPageLines && nextLine(line)) held_ = std::move(line);
}

}  // namespace kestamor
