// Any name, description and description files through the catalogue's
// writer: a name it lists is one the door serves, every line it writes stays
// within 79 columns and reads back as written, and the description files,
// titles and drive maps of any text are read without harm.
#include <cstdint>
#include <string>
#include <string_view>

#include <fuzzer/FuzzedDataProvider.h>

#include "catalog/catalogue.h"
#include "catalog/catalogue_build.h"
#include "catalog/description_files.h"
#include "catalog/directory_list_write.h"
#include "catalog/file_list_write.h"
#include "core/config_files.h"
#include "fuzz_support.h"
#include "platform/fs/drive_map.h"

// Splits the input into two independent halves. The name, size, line limit and raw description are
// normalised, written as list lines and read back through the door's own line functions, so writer
// and reader are held to one format. The remaining text goes to the parsers for description files,
// titles and drive maps, whose results are checked for bounds. A broken property aborts through
// require.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kestamor::fuzz::require;
  namespace k = kestamor;
  FuzzedDataProvider in(data, size);
  // The order of these calls decides which input bytes become which value, so reordering them
  // changes what saved inputs mean. The call that takes the remainder has to stay last.
  std::string discName = in.ConsumeRandomLengthString(20);
  std::uint64_t fileSize = in.ConsumeIntegralInRange<std::uint64_t>(0, k::kLargestListedSize);
  std::size_t maxLines = in.ConsumeIntegralInRange<std::size_t>(1, 12);
  std::string raw = in.ConsumeRandomLengthString(4000);
  std::string text = in.ConsumeRemainingBytesAsString();

  std::string name = k::dosListName(discName);
  if (!name.empty()) {
    require(name.size() <= 12 && k::dosListName(name) == name, "a listed name is its own DOS name");
    require(name.find_first_of(" |") == std::string::npos, "a listed name holds no blank and no bar");
  } else {
    // With no usable name, a fixed one lets the rest of the input still exercise the writer.
    name = "X.TXT";
  }

  int pipes = 0;
  std::string clean = k::cleanDescription(raw, &pipes);
  // The loop variable is unsigned because bytes from 128 up must pass; as signed chars they would
  // be negative and fail the test against 32.
  for (unsigned char c : clean) require(c >= 32 && c != 127 && c != '|', "a clean description shows as it is");
  require(clean.find("  ") == std::string::npos && (clean.empty() || (clean.front() != ' ' && clean.back() != ' ')),
          "one blank between words, none at the ends");
  require(k::cleanDescription(clean) == clean, "cleaning twice changes nothing");

  bool cut = false;
  std::vector<std::string> lines = k::fileListLines({name, fileSize, "01-02-95", clean}, maxLines, &cut);
  require(!lines.empty() && lines.size() <= maxLines, "one to maxLines lines");
  std::string back;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    require(lines[i].size() <= 79, "no line passes column 79");
    std::string stripped = k::trimBlanks(lines[i]);
    k::FileLineKind kind = k::classifyFileLine(stripped);
    if (i == 0) {
      require(kind == k::FileLineKind::file, "the first line is a file line");
      // The fields are cut from the display form, not the stored line, because fileDisplayLine
      // removes two characters and so shifts the columns.
      k::FileLineFields f = k::splitDisplayLine(k::fileDisplayLine(stripped));
      require(k::trimBlanks(f.name) == name && k::trimBlanks(f.tagSize) == std::to_string(fileSize) &&
                  f.date == "01-02-95",
              "the door reads back the name, size and date");
      back = k::trimBlanks(f.description);
    } else {
      require(kind == k::FileLineKind::continuation && lines[i][31] == '|', "then continuation lines");
      // One blank replaces the line break: "a b" split into "a" and "b" joins back to "a b".
      back += " " + k::trimBlanks(k::continuationDisplayLine(stripped));
    }
  }
  // A word longer than a line is cut inside, so blanks may differ there.
  auto words = [](std::string s) {
    std::erase(s, ' ');
    return s;
  };
  // A cut description has lost its tail, so only an uncut one can be compared.
  if (!cut) require(words(back) == words(clean), "the door reads back the description");
  if (!cut && clean.find_first_not_of(' ') != std::string::npos) {
    bool longWord = false;
    std::size_t run = 0;
    for (char c : clean) {
      // Counts characters since the last blank: "ab cde" peaks at 3. A word of exactly
      // kDescriptionWidth still counts as whole.
      run = c == ' ' ? 0 : run + 1;
      if (run > k::kDescriptionWidth) longWord = true;
    }
    if (!longWord) require(back == clean, "words are kept whole");
  }

  k::DirectoryDescriptions d;
  k::LineSplitter bbs(text);
  k::readFilesBbs(bbs, d, [](std::string_view n) { return n.size() == 4; });
  // Reading uses a splitter up, so the second parser gets a fresh one over the same text; both
  // fill d.
  k::LineSplitter ion(text);
  k::readDescriptIon(ion, d);
  (void)d.find(discName);

  std::vector<k::DirectoryTitle> titles;
  // The remainder makes numbers collide, 107 and 7 both giving 7, so duplicates reach the list
  // writer.
  for (const auto& [n, t] : k::parseTitles(text)) titles.push_back({n % 100, t});
  std::vector<std::string> list = k::directoryListLines(titles);
  require(list.size() <= 21, "the directory list fits 21 rows");
  for (const std::string& l : list) require(l.size() <= 78, "and 78 columns");
  require(k::colourListRecords(titles).size() == list.size() * k::kColourRecord, "128 bytes a row in colour");

  for (const k::DriveMapEntry& e : k::parseDriveMap(text)) {
    require(e.name != "." && e.name != ".." && e.name.find_first_of("\\/") == std::string::npos,
            "a map key is one name");
    // Whole components are compared, so "..A" is allowed while ".." is not.
    for (const std::string& c : e.discPath) require(c != "." && c != ".." && !c.empty(), "a map never climbs");
  }
  return 0;
}
