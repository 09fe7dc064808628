#pragma once
// A decoder for an old archive format that no library here decodes, run as a
// separate program: old decoders meet hostile archives, so the program gets
// an argument vector (never a command string) holding no text of the
// caller's, a fresh empty directory of its own inside the work directory,
// limits on what it may write, its CPU time and its memory, no core file,
// nothing but /dev/null on its standard descriptors and none of the door's
// environment. What it leaves is
// taken only when it is one regular file of the expected name and size.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/fs/read_file.h"

namespace kestamor {

struct DecoderLimits {
  std::uint64_t fileBytes = 256ull << 20;  // largest file it may write (RLIMIT_FSIZE)
  unsigned cpuSeconds = 30;                // RLIMIT_CPU
  std::uint64_t memoryBytes = 2ull << 30;  // address space (RLIMIT_AS)
  unsigned wallSeconds = 120;              // then its process group is killed
};

// The program that unpacks legacy archive members: looked up on PATH unless
// it holds a "/". Tests put a stand-in in its place.
struct DecoderSettings {
  std::string program = "unar";
  DecoderLimits limits;
  // Called a few times a second while the decoder runs (the door's
  // checkpoint). It may throw: the decoder's process group is then killed
  // and reaped before the exception goes on.
  std::function<void()> whileWaiting;
};

// True when settings.program can be run.
bool decoderAvailable(const DecoderSettings& settings);

enum class DecodeResult { ok, noDecoder, failed, tooLarge, writeFailed };

// Unpacks member `index` (the decoder's own numbering, which for every
// format here is the order of the members in the archive) of the archive
// held in `archive` into the new file `target`, which must not exist. The
// decoder is a program of its own: it gets a copy of the archive in its
// fresh directory (the only copy the reader makes, for that process alone).
// `acceptedNames` are the forms the member's stored name may take as the
// decoder writes it (after its own name conversion); only the last
// component is compared, with "/" and "\" both taken as separators.
// `expectedSize` is the size the archive gives. `scratchParent` is the
// directory in which the fresh directory is made and removed again (the
// work directory: `target` must lie on the same file system).
DecodeResult decodeWithProgram(const DecoderSettings& settings, ReadFile& archive,
                               std::int64_t index, const std::vector<std::string>& acceptedNames, std::uint64_t expectedSize,
                               const std::string& scratchParent, const std::string& target);

}  // namespace kestamor
