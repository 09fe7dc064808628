// Any bytes as a file list (DIR1, DIR2, ...) paged to its end: each page has
// at most 22 stripped, non-blank lines, the pages together hold every
// non-blank line of the file in order (cut at the longest line the reader
// keeps), "more" is true exactly when another page follows, and a page never
// holds more than the reader's line limit per line.
#include <cstdint>
#include <string>
#include <vector>

#include "catalog/catalogue.h"
#include "catalog/file_list_stream.h"
#include "core/config_files.h"
#include "fuzz_support.h"
#include "platform/fs/dos_fs.h"
#include "platform/fs/text_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kestamor::fuzz::require;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string path = kestamor::fuzz::writeScratch("DESC1/DIR1", bytes);
  static const kestamor::DosFs fs(kestamor::fuzz::scratch().str());

  // What the pages must hold, split the same way in memory.
  std::vector<std::string> expected;
  kestamor::LineSplitter split(bytes, kestamor::TextReader::kMaxLine);
  for (std::string line; split(line);) {
    std::string s = kestamor::trimBlanks(line);
    if (!s.empty()) expected.push_back(s);
  }

  kestamor::FileListStream stream;
  require(stream.open(fs, path, true) == 0, "the list opens");
  std::vector<std::string> page, all;
  for (int pages = 0;; ++pages) {
    require(pages <= static_cast<int>(size) + 1, "paging ends");
    stream.nextPage(page);
    if (page.empty()) break;
    require(page.size() <= kestamor::FileListStream::kPageLines, "22 lines to a page");
    require(!stream.more() || page.size() == kestamor::FileListStream::kPageLines, "only a full page has a next");
    for (auto& l : page) {
      require(!l.empty() && l.size() <= kestamor::TextReader::kMaxLine, "page lines are non-blank and bounded");
      all.push_back(l);
    }
    if (!stream.more()) {
      stream.nextPage(page);
      require(page.empty(), "nothing after the last page");
      break;
    }
  }
  require(stream.error() == 0, "a plain file reads without error");
  require(all == expected, "the pages hold every non-blank line in order");
  return 0;
}
