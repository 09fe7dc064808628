// Any bytes as the files a board and a sysop hand the door at start-up:
// DOOR.CFG, CDKEST.CFG, DOOR.SYS, USERINFO.DAT and PCBOARD.DAT, with any
// command line, read through the real start-up from a start directory. The
// door starts or ends cleanly, every ERROR.LOG line it writes is whole, and
// the drop files it writes back hold exactly their own number of lines and
// leave no temporary file behind.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "core/door.h"
#include "core/drop_files.h"
#include "core/flow.h"
#include "core/startup.h"
#include "fuzz_support.h"
#include "support/fakes.h"

namespace {

namespace fs = std::filesystem;
using kestamor::fuzz::require;

// Lines of a file ended by CR LF; -1 when a byte follows the last CR LF or a
// line holds a lone CR or LF.
int crlfLines(const std::string& bytes) {
  int lines = 0;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t end = bytes.find("\r\n", pos);
    if (end == std::string::npos) return -1;
    std::string_view line(bytes.data() + pos, end - pos);
    if (line.find_first_of("\r\n") != std::string_view::npos) return -1;
    ++lines;
    pos = end + 2;
  }
  return lines;
}

std::string readFile(const fs::path& p) {
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return {};
  std::string s;
  FILE* f = std::fopen(p.c_str(), "rb");
  if (!f) return {};
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
  std::fclose(f);
  return s;
}

// A DOOR.CFG line naming a Linux folder could point anywhere on this
// machine; the fuzzer keeps to the start directory's drive.
std::string onDriveC(std::string text) {
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '/' && (i == 0 || text[i - 1] == '\n' || text[i - 1] == '\r' || text[i - 1] == ' ')) text[i] = '_';
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The command line, DOOR.CFG, CDKEST.CFG, DOOR.SYS (in the node folder and
  // the start directory), USERINFO.DAT and PCBOARD.DAT.
  auto parts = kestamor::fuzz::bundleParts({reinterpret_cast<const char*>(data), size}, 6);
  const fs::path start = kestamor::fuzz::scratch().path() / "start";
  std::error_code ec;
  fs::remove_all(start, ec);
  fs::create_directories(start / "NODE1");
  auto put = [&](const std::string& name, const std::optional<std::string>& bytes) {
    if (bytes) kestamor::fuzz::writeScratch("start/" + name, *bytes);
  };
  std::string commandLine = parts[0].value_or("1");
  put("DOOR.CFG", parts[1] ? std::optional(onDriveC(*parts[1])) : std::nullopt);
  put("CDKEST.CFG", parts[2]);
  put("NODE1/DOOR.SYS", parts[3]);
  put("DOOR.SYS", parts[3]);
  put("NODE1/USERINFO.DAT", parts[4]);
  put("PCBOARD.DAT", parts[5]);

  kestamor::test::FakeClock clock;
  kestamor::test::FakeConsole console;
  auto lineOwned = std::make_unique<kestamor::test::FakeLine>();
  kestamor::test::FakeLine* line = lineOwned.get();
  kestamor::test::Script script(clock, *line, console);
  script.limitMs = 24LL * 3600 * 1000;
  kestamor::Door door(console, clock, script, start.string());
  auto opener = [&](const kestamor::DosFs&, int, int, bool, std::string*) -> std::unique_ptr<kestamor::Line> {
    return std::move(lineOwned);
  };
  bool started = false;
  try {
    kestamor::startDoor(door, commandLine, nullptr, opener);
    started = true;
    kestamor::writeDropFiles(door);  // what the exit sequence does at the end of a call
  } catch (const kestamor::CallEnded&) {
  }

  std::string errorLog = readFile(start / "ERROR.LOG");
  require(errorLog.empty() || crlfLines(errorLog) > 0, "ERROR.LOG is made of whole lines");
  if (started && door.call.doorSysRead && !door.call.local) {
    int lines = crlfLines(readFile(start / "NODE1/DOOR.SYS"));
    require(door.call.doorSysPath != "NODE1\\DOOR.SYS" || lines == 52, "DOOR.SYS is written back with 52 lines");
  }
  for (const auto& e : fs::recursive_directory_iterator(start, ec))
    require(e.path().filename().string().find(".kestamor-") == std::string::npos, "no temporary drop file is left");
  return 0;
}
