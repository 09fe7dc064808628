// Any bytes as a CD's catalogue files (DIR or DISK.BBS, DISK.CLR, DIR1, DIR2)
// and its CD line, browsed by a caller who types any bytes: the real CD
// selection, directory list, file pages, tagging, viewer and download
// screens run on the test fakes until the caller's keys are used up. The
// door never crashes, never spins (libFuzzer's time-out), writes nothing on
// the disc, and every log it writes is made of whole lines.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/entry_table.h"
#include "core/door.h"
#include "core/flow.h"
#include "core/main_flow.h"
#include "fuzz_support.h"
#include "platform/archive/zip_pack.h"
#include "support/fakes.h"

namespace {

namespace fs = std::filesystem;
using kestamor::fuzz::require;

// The CD menu's part: CD 1 is chosen once; coming back to the menu ends the
// call (the menu itself is no catalogue reader).
int menuVisits = 0;
kestamor::Entry menuStandIn(kestamor::Door& door) {
  if (menuVisits++ > 0) throw kestamor::CallEnded{};
  door.menu.page = 1;
  door.term.entryField = "1";
  return kestamor::Entry::selectCd;
}

bool wholeLines(const std::string& bytes) {
  if (bytes.empty()) return true;
  if (bytes.size() < 2 || bytes.compare(bytes.size() - 2, 2, "\r\n") != 0) return false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) return false;
    if (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n')) return false;
  }
  return true;
}

std::string slurp(const fs::path& p) {
  std::string s;
  if (FILE* f = std::fopen(p.c_str(), "rb")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
    std::fclose(f);
  }
  return s;
}

std::string listing(const fs::path& dir) {
  std::string out;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(dir, ec))
    out += e.path().string() + " " + std::to_string(e.is_regular_file() ? fs::file_size(e.path(), ec) : 0) + "\n";
  return out;
}

// A small disc: directory 1 with a text file and an archive.
void makeDisc(const fs::path& cd) {
  fs::create_directories(cd / "001A");
  kestamor::fuzz::writeScratch("door/cd/001A/README.TXT", "Read me\r\nsecond line\r\n");
  kestamor::fuzz::writeScratch("door/cd/001A/HELLO.TXT", "hi\r\n");
  kestamor::packFile((cd / "001A/GAME.ZIP").string(), (cd / "001A/HELLO.TXT").string());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Caller's keys (first byte: options), DIR, DISK.CLR, DIR1, DIR2, CD line.
  auto parts = kestamor::fuzz::bundleParts({reinterpret_cast<const char*>(data), size}, 6);
  std::string keys = parts[0].value_or("");
  unsigned options = keys.empty() ? 0 : static_cast<unsigned char>(keys[0]);
  if (!keys.empty()) keys.erase(0, 1);

  const fs::path start = kestamor::fuzz::scratch().path() / "door";
  std::error_code ec;
  fs::remove_all(start, ec);
  fs::create_directories(start / "HOME/DESC1");
  fs::create_directories(start / "dosdevices");
  if (!(options & 8)) fs::create_directories(start / "HOME/WORK1");  // as the sysop prepares it
  makeDisc(start / "cd");
  fs::create_directory_symlink(start / "cd", start / "dosdevices/e:");
  auto put = [&](const std::string& name, const std::optional<std::string>& bytes) {
    if (bytes) kestamor::fuzz::writeScratch("door/HOME/DESC1/" + name, *bytes);
  };
  put((options & 1) ? "DISK.BBS" : "DIR", parts[1]);
  put("DISK.CLR", parts[2]);
  put("DIR1", parts[3]);
  put("DIR2", parts[4]);
  const std::string disc = listing(start / "cd");

  kestamor::test::FakeClock clock;
  kestamor::test::FakeConsole console;
  auto lineOwned = std::make_unique<kestamor::test::FakeLine>();
  kestamor::test::FakeLine* line = lineOwned.get();
  kestamor::test::Script script(clock, *line, console);
  script.whenExhausted = kestamor::test::WhenExhausted::fail;
  script.limitMs = 4LL * 3600 * 1000;
  script.remote(keys);
  kestamor::Door door(console, clock, script, start.string());
  door.attachLine(std::move(lineOwned));
  kestamor::DoorConfig& c = door.config;
  c.homeDir = "C:\\HOME";
  c.descMode = 1;
  c.sysopLevel = "100";
  // A CD line comes out of CDKEST.CFG's line reader: it holds no line end.
  std::string cdLine = parts[5].value_or("Fuzzed CD                           10 E:\\");
  c.cdLines[1] = cdLine.substr(0, cdLine.find_first_of("\r\n"));
  c.cdCount = 1;
  door.call.securityLevel = (options & 4) ? "100" : "10";
  door.call.nodeNumber = "1";
  door.call.ansiColour = (options & 2) != 0;
  door.call.filesAvailable = 25;
  door.call.bytesAvailable = "99999000";
  door.call.minutesLeft = door.call.timeLimit = 60;
  door.call.minutesLeftText = "60";
  door.call.userName = "FUZZ CALLER";
  kestamor::installEntries(door);
  for (auto e : {kestamor::Entry::menuEntry, kestamor::Entry::promptRestart, kestamor::Entry::markerRedraw})
    door.entries[static_cast<std::size_t>(e)] = menuStandIn;
  menuVisits = 0;
  door.startMinuteTimer();

  try {
    kestamor::runMainFlow(door, kestamor::Entry::menuEntry);
  } catch (const kestamor::CallEnded&) {
  } catch (const std::runtime_error&) {
    // The caller's keys are used up while the door waits for more: the end
    // of this input, not a fault.
  }

  // KESTAMOR_FUZZ_SHOW=1 shows what the caller saw, to read a finding.
  if (const char* show = std::getenv("KESTAMOR_FUZZ_SHOW"); show && *show == '1')
    std::fwrite(line->sent.data(), 1, line->sent.size(), stderr);
  require(listing(start / "cd") == disc, "the disc is never written");
  for (const char* log : {"ACTIVITY.LOG", "REQUEST.LOG", "ERROR.LOG"}) {
    if (wholeLines(slurp(start / "HOME" / log))) continue;
    std::fprintf(stderr, "%s:\n%s\n", log, slurp(start / "HOME" / log).c_str());
    require(false, "every log is made of whole lines");
  }
  return 0;
}
