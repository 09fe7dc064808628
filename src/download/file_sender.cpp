#include "download/file_sender.h"

#include "core/door.h"

namespace kestamor {

// Placeholder until the sender is built.
TransferResult sendFile(Door&, std::string_view, TransferMode, int) { return TransferResult::noSuchFile; }
std::string blockChecksum(std::string_view) { return {}; }
std::string blockCrc(std::string_view) { return {}; }

}  // namespace kestamor
