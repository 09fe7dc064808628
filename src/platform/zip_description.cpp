#include "platform/zip_description.h"

#include <zip.h>

#include <memory>

namespace kestamor {
namespace {

struct ArchiveCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct MemberCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

}  // namespace

std::optional<std::string> zipDescription(const std::string& archivePath, std::size_t maxBytes) {
  int err = 0;
  std::unique_ptr<zip_t, ArchiveCloser> z(zip_open(archivePath.c_str(), ZIP_RDONLY, &err));
  if (!z) return std::nullopt;
  for (const char* name : {"FILE_ID.DIZ", "DESC.SDI"}) {
    // Only a member at the top of the archive describes it; one in a
    // folder describes something inside.
    zip_int64_t index = zip_name_locate(z.get(), name, ZIP_FL_NOCASE);
    if (index < 0) continue;
    std::unique_ptr<zip_file_t, MemberCloser> f(zip_fopen_index(z.get(), static_cast<zip_uint64_t>(index), 0));
    if (!f) continue;
    std::string text(maxBytes, '\0');
    std::size_t got = 0;
    bool damaged = false;
    while (got < maxBytes) {
      zip_int64_t n = zip_fread(f.get(), text.data() + got, maxBytes - got);
      if (n < 0) damaged = true;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    // A member that cannot be read whole describes nothing: the next
    // source is better than half a text.
    if (damaged) return std::nullopt;
    text.resize(got);
    return text;
  }
  return std::nullopt;
}

}  // namespace kestamor
