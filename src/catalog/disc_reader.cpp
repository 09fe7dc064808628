#include "catalog/disc_reader.h"

#include <fstream>

#include "catalog/disc_layout.h"
#include "platform/dos_match.h"
#include "platform/zip_description.h"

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
  std::string_view bare = stripVersion(name);
  if (bare.size() < 4 || !equalsIgnoringCase(bare.substr(bare.size() - 4), ".ZIP")) return std::nullopt;
  return zipDescription(linuxPathOf(root_, path) + "/" + name);
}

}  // namespace kestamor
