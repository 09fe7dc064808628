#pragma once
// The bundled sample start directory, copied for a test as the repository
// holds it.
#include <filesystem>
#include <string>

namespace kestamor::test {

// Copies the files git tracks under examples/start of the source tree
// `source` (symbolic links as links) to `to`. A trial run in examples/start
// leaves logs, work folders and ptys there that belong to no sample and must
// reach no test. Without git (a source tree from an archive) the folder is
// copied whole.
void copySampleStart(const std::filesystem::path& to, const std::filesystem::path& source = KESTAMOR_SOURCE_DIR);

}  // namespace kestamor::test
