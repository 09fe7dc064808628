#pragma once
// Reduce, the methods 2 to 5 of the first PKZIP: a byte stream coded by
// follower sets (for each byte, up to 32 bytes that most often came next,
// sent as short indexes), which in turn holds literal bytes and copies of
// earlier output introduced by the escape byte 144. The method's number less
// one is its compression factor (1 to 4): how many bits of a copy's second
// byte belong to its distance. No library here decodes it, so it is decoded
// in process, under the same limits as the others.
#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/archive/archive_members.h"

namespace kestamor {

// The packed bytes, in order: fills up to count bytes and returns how many
// (0 at their end), or -1 when they cannot be read.
using PackedInput = std::function<std::ptrdiff_t(unsigned char* out, std::size_t count)>;

// Decodes exactly `size` bytes (the member's size in its header) of a
// member packed with `factor`, handing them to sink in pieces, and checks
// them against `crc`. damaged: a factor out of range, packed bytes that end
// (or cannot be read) before the member does, an index past its follower
// set, or a wrong check value; stopped: the sink said no more.
UnpackResult unreduce(int factor, std::uint64_t size, std::uint32_t crc, const PackedInput& input,
                      const ByteSink& sink);

}  // namespace kestamor
