#pragma once
// Shared by the fuzz targets: a scratch folder that lives as long as the
// fuzzing process, files written into it with exactly the fuzz bytes, and a
// hard stop for a broken property (libFuzzer keeps the input that did it).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/door_fixture.h"

namespace kestamor::fuzz {

inline const test::TempDir& scratch() {
  static const test::TempDir dir;
  return dir;
}

// Writes bytes as the file at relative (folders made as needed); the full path.
inline std::string writeScratch(const std::string& relative, std::string_view bytes) {
  scratch().write(relative, std::string(bytes));
  return (scratch().path() / relative).string();
}

// Several files in one fuzz input: the parts between markers "\n@@\n"
// (a line no board file holds), in a fixed order; a part not there is a file
// not there. Seeds are easy to make from real files this way.
inline std::vector<std::optional<std::string>> bundleParts(std::string_view bytes, std::size_t count) {
  std::vector<std::optional<std::string>> parts(count);
  static constexpr std::string_view kMarker = "\n@@\n";
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t end = bytes.find(kMarker);
    parts[i] = std::string(bytes.substr(0, end));
    if (end == std::string_view::npos) break;
    bytes.remove_prefix(end + kMarker.size());
  }
  return parts;
}

// Stops the run when a property the door promises does not hold.
inline void require(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
  }
}

}  // namespace kestamor::fuzz
