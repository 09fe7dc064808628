#pragma once
// LZH archives for the tests: Debian has decoders for them but no encoder,
// so this writes -lh5- members whose one Huffman table gives every byte an
// 8-bit code (valid, not small), and -lh0- members stored as they are.
#include <string>
#include <vector>

namespace kestamor::test {

struct LzhMember {
  std::string name;  // the archive's own bytes
  std::string data;
  bool stored = false;  // -lh0- instead of -lh5-
};

std::string lh5Stream(const std::string& data);
std::string lzhArchive(const std::vector<LzhMember>& members);

}  // namespace kestamor::test
