#include "catalog/disc_reader.h"

#include <fstream>

#include "catalog/disc_layout.h"
#include "platform/archive_reader.h"

namespace kestamor {

int DirectoryDisc::list(const std::vector<std::string>& path, std::vector<DiscEntry>& entries) {
  return listDiscDirectory(linuxPathOf(root_, path), entries);
}

std::string DirectoryDisc::read(const std::vector<std::string>& path, const std::string& name,
                                std::size_t maxBytes) {
  std::ifstream in(linuxPathOf(root_, path) + "/" + name, std::ios::binary);
  if (!in) return {};
  std::string text(maxBytes, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

std::optional<std::string> DirectoryDisc::archiveDescription(const std::vector<std::string>& path,
                                                             const std::string& name) {
  // Every kind the viewer reads (ZIP, LZH, ARJ, ARC), known by its bytes.
  return readDescriptionMember(linuxPathOf(root_, path) + "/" + name);
}

}  // namespace kestamor
