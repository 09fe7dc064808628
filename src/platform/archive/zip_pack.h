#pragma once
// A member unpacked for a download is packed into a ZIP archive of its own,
// in process, so no command interpreter ever sees a name a caller typed.
// Listing and unpacking are archive_reader.h's. Paths here are Linux paths.
#include <string>

namespace kestamor {

enum class ZipResult { ok, noSuchMember, writeFailed };

// Packs one file into a new archive (replacing any old one), stored under its
// bare name.
ZipResult packFile(const std::string& archivePath, const std::string& filePath);

}  // namespace kestamor
