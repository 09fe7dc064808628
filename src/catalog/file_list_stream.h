#pragma once
// A file list read as a stream, one page at a time: the pages are the
// non-blank lines in file order, 22 to a page, and the line read ahead after
// a full page (the held line) tells whether another page follows. However
// long the list, only one page is in memory.
#include <optional>
#include <string>
#include <vector>

#include "platform/fs/text_file.h"

namespace kestamor {

class FileListStream {
 public:
  static constexpr std::size_t kPageLines = 22;

  // Opens the list (shared-locked when lock is set); 0 or a DOS result code.
  int open(const DosFs& fs, const std::string& path, bool lock, int* err = nullptr);
  // The next page: the held line, then further non-blank lines (stripped of
  // their blanks) up to 22; one more line, if there is one, is held. Empty
  // when the list has ended.
  void nextPage(std::vector<std::string>& page);
  // Whether a line is held, so that another page follows.
  bool more() const { return held_.has_value(); }
  // A read error met so far (errno), 0 when none.
  int error() const { return reader_.error(); }
  bool isOpen() const { return reader_.isOpen(); }
  void close() { reader_.close(); }

 private:
  bool nextLine(std::string& line);

  TextReader reader_;
  std::optional<std::string> held_;
  std::string raw_;
};

}  // namespace kestamor
