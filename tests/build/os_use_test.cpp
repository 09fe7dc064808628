// The operating system is called only in src/platform/: everything above it
// reaches files, processes and sockets through platform's small interfaces,
// so that each OS call is written, bounded and checked once.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "build/os_use_scan.h"

namespace kestamor::test {
namespace {

namespace fs = std::filesystem;

std::string uses(std::string_view source) {
  std::string out;
  for (const OsUse& u : findOsUses(source)) out += std::to_string(u.line) + ":" + u.what + " ";
  return out;
}

TEST(OsUseScanTest, FindsHeadersFileStreamsAndSystemCallsButNothingInCommentsOrLiterals) {
  struct Case {
    const char* name;
    // Scanned as a text of its own, so its lines count from 1.
    const char* source;
    // Must match exactly, the blank after the last use included. Within one line findOsUses
    // reports a header first, then std:: file names, then calls.
    const char* found;
  } cases[] = {
      {"OS headers", "#include <unistd.h>\n#include <sys/stat.h>\n#  include <fcntl.h>\n#include <csignal>\n",
       "1:<unistd.h> 2:<sys/stat.h> 3:<fcntl.h> 4:<csignal> "},
      {"filesystem and streams", "#include <filesystem>\n#include <fstream>\nstd::ifstream in(p);\nnamespace fs = std::filesystem;\n",
       "1:<filesystem> 2:<fstream> 3:std::ifstream 4:std::filesystem "},
      {"standard headers that are not the OS", "#include <string>\n#include <cerrno>\n#include <cstdio>\n#include \"core/door.h\"\n", ""},
      {"global and standard calls", "int fd = ::open(p, O_RDONLY);\nstd::remove(p);\nx = std::getenv(\"HOME\");\n",
       "1:::open( 2:std::remove( 3:std::getenv( "},
      {"a call with blanks before its bracket", "if (:: stat (p, &st) == 0) {}\n", "1:::stat( "},
      {"the global scope after a word", "return ::stat(p, &st) == 0;\nreturn std::rename(a, b);\n",
       "1:::stat( 2:std::rename( "},
      {"calls only the C library has, however written", "pid_t p = fork();\nif (isatty(0)) {}\n", "1:fork( 2:isatty( "},
      {"members and this program's scopes", "term.send(x);\nline->read(b, n);\nDosFs::open(p);\nbool open(int);\nfs.mkdir(p);\nstd::vector<int>::size(v);\n", ""},
      {"comments", "// ::open( and <unistd.h>\n/* fork();\n   ::close(fd); */ int x;\n// a continued \\\n   ::write(fd)\n"
                   "// #include <sys/stat.h>\n/* #include <fstream> */\n", ""},
      {"literals", "s = \"::open( fork()\";\nc = '(';\nr = R\"x(::unlink(p) \" fork())x\";\nn = 1'000;\n", ""},
      {"a use after a literal on its line", "logError(door, \"a \\\" quote\"); ::close(fd);\n", "1:::close( "},
  };
  // EXPECT, not ASSERT, so a failing row does not hide the rows after it.
  for (const Case& c : cases) EXPECT_EQ(uses(c.source), c.found) << c.name;
}

// Lists each offence as file:line so that it can be found at once.
TEST(Build, TheOsIsCalledOnlyInPlatform) {
  const fs::path root = KESTAMOR_SOURCE_DIR;
  std::vector<std::string> files;
  // Only src is walked: tests may call the system directly.
  for (const auto& e : fs::recursive_directory_iterator(root / "src")) {
    const std::string ext = e.path().extension().string();
    // A source with any other ending is not scanned, so a new one must be added here.
    if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
    // Relative to the root and with forward slashes, as the prefix test below needs.
    files.push_back(fs::relative(e.path(), root).generic_string());
  }
  // Directory iteration has no fixed order; sorting keeps the list of offences the same from run
  // to run.
  std::sort(files.begin(), files.end());
  // With no files the loop below would find no offences and the test would pass.
  ASSERT_FALSE(files.empty()) << "no sources under " << (root / "src");
  std::string offences;
  for (const std::string& file : files) {
    // A match at position 0 only: src/platform/fs/dos_fs.h is skipped, while a platform folder
    // deeper in the tree is still scanned.
    if (file.rfind("src/platform/", 0) == 0) continue;
    std::ifstream in(root / file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::vector<OsUse> found = findOsUses(text.str());
    // Gathered over all files, so one failure lists every offence.
    for (const OsUse& u : found) offences += "\n  " + file + ":" + std::to_string(u.line) + ": " + u.what;
  }
  EXPECT_EQ(offences, "") << "OS use outside src/platform/ (give it a small interface in platform/):" << offences;
}

}  // namespace
}  // namespace kestamor::test
