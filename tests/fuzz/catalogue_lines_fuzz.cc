// Any text as a CD line of the table or a line of a file list (DIR1, DIR2,
// ...): the fields cut from it keep their widths, the display line keeps the
// shape the pages draw, and nothing reads past the text.
#include <cstdint>
#include <string>
#include <string_view>

#include <fuzzer/FuzzedDataProvider.h>

#include "catalog/catalogue.h"
#include "core/config_files.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kestamor::fuzz::require;
  FuzzedDataProvider in(data, size);
  std::string typed = in.ConsumeRandomLengthString(8);
  std::string line = in.ConsumeRemainingBytesAsString();

  kestamor::CdEntry cd = kestamor::cdEntryFromLine(line);
  require(cd.title.size() <= 32 && cd.cdPath.size() <= 3, "CD fields keep their columns");
  require(!cd.offLine || line.size() >= 33, "the off-line column lies inside the line");
  std::string dir = kestamor::cdDirectoryPath(cd, typed);
  require(dir.size() == cd.cdPath.size() + std::max<std::size_t>(typed.size(), 3) + 1 && dir.back() == 'A',
          "a CD directory is the path, three or more digits and A");

  std::string stripped = kestamor::trimBlanks(line);
  require(stripped.size() <= line.size(), "stripping only removes");
  require(stripped.empty() || (stripped.front() != ' ' && stripped.back() != ' '), "no blank at either end");
  switch (kestamor::classifyFileLine(stripped)) {
    case kestamor::FileLineKind::empty:
      require(stripped.empty(), "only an empty line is empty");
      break;
    case kestamor::FileLineKind::continuation: {
      std::string d = kestamor::continuationDisplayLine(stripped);
      require(d.size() == 32 + stripped.size() - 1 && d.compare(0, 32, std::string(32, ' ')) == 0,
              "a continuation line is indented 32 blanks");
      break;
    }
    case kestamor::FileLineKind::file: {
      std::string d = kestamor::fileDisplayLine(stripped);
      // Padded to 47 when shorter than 34, then two characters removed.
      require(d.size() == (stripped.size() < 34 ? 45 : stripped.size() - 2), "a file display line loses two characters");
      kestamor::FileLineFields f = kestamor::splitDisplayLine(d);
      require(f.name.size() == 12 && f.size.size() == 8 && f.tagSize.size() == 9 && f.date.size() == 8,
              "the name, size and date fields are whole");
      require(f.description.size() == d.size() - 31, "the description runs from column 32");
      break;
    }
  }
  // The fields of any text, however short.
  kestamor::FileLineFields any = kestamor::splitDisplayLine(line);
  require(any.name.size() <= 12 && any.size.size() <= 8 && any.tagSize.size() <= 9 && any.date.size() <= 8,
          "fields never grow past their width");
  return 0;
}
