#pragma once
// Finds the uses of the operating system in a C++ source: OS headers
// (<unistd.h>, <sys/...>, <fcntl.h>, ...), <filesystem> and <fstream>,
// std::filesystem and the file streams, and calls of the C library's system
// calls. Comments and string or character literals are never read, so a
// comment that names ::open( is no use of it.
#include <string>
#include <string_view>
#include <vector>

namespace kestamor::test {

struct OsUse {
  int line = 0;      // counted from 1
  std::string what;  // the header, name or call as written ("<unistd.h>", "::open(", "std::ifstream")
};

// The source with every comment and literal blanked out (line ends kept, so
// lines keep their numbers).
std::string codeOnly(std::string_view source);

// Every use of the OS in source, in order.
std::vector<OsUse> findOsUses(std::string_view source);

}  // namespace kestamor::test
