// A hostile caller, call after call: random bytes (escape sequences, NUL,
// 0xFF, long bursts, minutes of silence, hang-ups) typed into the whole door,
// started as a board starts it, on a catalogue full of malformed files. For
// 10,000 simulated minutes: no crash, every call ends by its time limit at
// the latest, the heap stays flat, nothing is written outside the home, work
// and node folders, and every log is made of whole lines.
// KESTAMOR_SOAK_SHOW=n writes what call n sent (and at the end ERROR.LOG) to
// standard error, to read what the caller did.
#include <malloc.h>

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/entry_table.h"
#include "core/door.h"
#include "core/flow.h"
#include "core/main_flow.h"
#include "core/startup.h"
#include "platform/archive/zip_pack.h"
#include "support/door_fixture.h"

#if defined(__SANITIZE_ADDRESS__)
#define KESTAMOR_SOAK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTAMOR_SOAK_ASAN 1
#endif
#endif
#ifdef KESTAMOR_SOAK_ASAN
// From the sanitizer's runtime (its header does not ship with every compiler).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace kestamor {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kMinute = 60 * 1000;
constexpr int kTimeLimit = 40;  // CDKEST.CFG's time limit, minutes
constexpr std::int64_t kSoakMinutes = 10000;

// Bytes the heap holds now.
std::size_t heapInUse() {
#ifdef KESTAMOR_SOAK_ASAN
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

std::string crlf(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

std::string cdLine(const std::string& title, char offLine, const std::string& level) {
  std::string line = title;
  line.resize(32, ' ');
  line += offLine;
  line += ' ';
  line += std::string(4 - level.size(), ' ') + level + " E:\\";
  return line;
}

std::string fileLine(const std::string& name, const std::string& size, const std::string& description) {
  std::string n = name;
  n.resize(12, ' ');
  return n + " " + std::string(8 - size.size(), ' ') + size + "  03-03-95  " + description;
}

// The board's DOOR.SYS for one call: a remote caller on COM1 of security
// level 100, in colour or not.
std::string doorSys(bool colour) {
  std::vector<std::string> l(53);
  l[1] = "COM1:";
  l[2] = l[5] = "19200";
  l[3] = "8";
  l[4] = "1";
  l[10] = "HOSTILE CALLER";
  l[15] = "100";
  l[19] = "45";
  l[20] = colour ? "GR" : "NG";
  l[26] = "42";
  l[31] = "2000";
  l[35] = "THE SYSOP";
  l[46] = "20";
  return crlf(std::vector<std::string>(l.begin() + 1, l.end()));
}

// The start directory: configuration, node folder, home with a catalogue
// whose files are broken in every way a sysop's tools can break them, and a
// disc on drive E:.
void buildLibrary(const test::TempDir& d) {
  fs::create_directories(d.path() / "dosdevices");
  fs::create_directories(d.path() / "cd/001A");
  fs::create_directories(d.path() / "cd/002A");
  fs::create_directories(d.path() / "HOME/WORK1");
  fs::create_directories(d.path() / "LOCALWRK");
  fs::create_directory_symlink(d.path() / "cd", d.path() / "dosdevices/e:");
  d.write("DOOR.CFG", "C:\\NODE1\r\n");
  const std::string longLine(100000, 'L');
  d.write("CDKEST.CFG",
          crlf({"Soak library", std::to_string(kTimeLimit), "", "", "C:\\HOME", "", "1", "30", "C:\\LOCALWRK", "0", "",
                "1", "", "255",
                cdLine("Plain disc", ' ', "10"),          // 1
                cdLine("Broken catalogue \xB1\xDB", ' ', "10"),  // 2
                cdLine("DIR is a folder", ' ', "10"),     // 3
                "abc",                                    // 4: a CD line of three characters
                cdLine("Off line", '1', "10"),            // 5
                cdLine("Above the caller", ' ', "200"),   // 6
                cdLine("No description folder", ' ', "10"),  // 7
                cdLine("DISK.BBS, DIR1 missing", ' ', "10"),  // 8
                cdLine(std::string("NUL\0in title", 12), ' ', "10")}));  // 9
  d.write("NODE1/DOOR.SYS", doorSys(true));
  d.write("HOME/Help.txt", crlf({"Help for the soak", std::string("NUL\0byte", 8), "\x1b[2J\xB1\xB2\xDB", longLine}));

  // The disc: text files, an archive, a damaged archive, a lower-case name.
  d.write("cd/001A/README.TXT", "Read me\r\n");
  d.write("cd/001A/HELLO.TXT", "hello\r\n");
  packFile((d.path() / "cd/001A/GAME.ZIP").string(), (d.path() / "cd/001A/HELLO.TXT").string());
  d.write("cd/001A/BAD.ZIP", "PK\x03\x04 this is no archive");
  d.write("cd/002A/chess.doc", std::string(5000, 'c'));

  // CD 1: a plain catalogue, with pages.
  d.write("HOME/DESC1/DIR", crlf({"  Plain disc", "", "     1  Files", "     2  Documents"}));
  d.write("HOME/DESC1/DIR1", crlf({fileLine("README.TXT", "9", "Read me first"),
                                   std::string(31, ' ') + "| a continuation",
                                   fileLine("GAME.ZIP", "150", "An archive"),
                                   fileLine("BAD.ZIP", "25", "A damaged archive"),
                                   fileLine("MISSING.TXT", "10", "Not on the disc"),
                                   fileLine("HELLO.TXT", "7", "Hello")}));
  std::vector<std::string> many;
  for (int i = 0; i < 300; ++i) many.push_back(fileLine("CHESS.DOC", "5000", "Entry " + std::to_string(i)));
  d.write("HOME/DESC1/DIR2", crlf(many));

  // CD 2: NUL and control bytes, CP437 above 127, a 100,000-character line,
  // CR-only line ends, a DISK.CLR that is no whole number of records.
  d.write("HOME/DESC2/DIR", std::string("  Broken\0list\x01\x02\x1b[2J\r\n\xB0\xB1\xB2\xDB\r\n", 27) + longLine +
                                "\r\n     1  CR only\r     2  empty\r");
  d.write("HOME/DESC2/DISK.CLR", std::string(300, '\x1b') + std::string(11, '\0'));
  d.write("HOME/DESC2/DIR1", fileLine("README.TXT", "9", "cr only") + "\r" + longLine + "\r|\r" +
                                 std::string("\0\0\0\x07\x08\x7f\xff", 7) + "\r" + fileLine("GAME.ZIP", "x", "\xB1\xB1"));
  d.write("HOME/DESC2/DIR2", "");

  // CD 3: the directory list is a folder.
  fs::create_directories(d.path() / "HOME/DESC3/DIR");
  d.write("HOME/DESC3/DIR1", crlf({fileLine("README.TXT", "9", "x")}));
  // CD 4 (the three-character line) and 5 (off line) have lists; 6 is above
  // the caller; 7 has no folder.
  d.write("HOME/DESC4/DIR", crlf({"     1  Short line CD"}));
  d.write("HOME/DESC4/DIR1", crlf({fileLine("README.TXT", "9", "x")}));
  d.write("HOME/DESC5/DIR", crlf({"     1  Requests only"}));
  d.write("HOME/DESC5/DIR1", crlf({fileLine("OFFLINE.ZIP", "900", "Ask the sysop")}));
  d.write("HOME/DESC6/DIR", crlf({"     1  Not for you"}));
  // CD 8: DISK.BBS instead of DIR, and a list that names a missing DIR1.
  d.write("HOME/DESC8/DISK.BBS", crlf({"     1  missing", "     2  here"}));
  d.write("HOME/DESC8/DIR2", crlf({fileLine("README.TXT", "9", "x")}));
  d.write("HOME/DESC9/DIR", crlf({"     1  NUL title"}));
  d.write("HOME/DESC9/DIR1", crlf({fileLine("README.TXT", "9", "x")}));
}

// What a caller types in one call: useful keys mixed with noise.
class HostileCaller {
 public:
  // Most callers are stubborn: their noise holds no ESC, no Q and no ENTER
  // (ESC and Q end the door at the CD menu, ENTER on noise digits opens a
  // list that is not there, which ends the call too) and they seldom pick a
  // directory that has no list, so they get deep into the catalogue; the
  // rest type anything at all.
  explicit HostileCaller(std::uint64_t seed) : rng_(seed) { stubborn_ = pick(0, 3) != 0; }

  void script(test::Script& s) {
    int steps = pick(5, 400);
    for (int i = 0; i < steps; ++i) {
      int what = pick(0, 99);
      if (what < 45) {
        s.remote(token());
      } else if (what < 60) {
        s.remote(noise(pick(1, 64)));
      } else if (what < 68) {
        if (!stubborn_ || pick(0, 9) == 0) s.remote(escape());
      } else if (what < 72) {
        s.remote(std::string(static_cast<std::size_t>(pick(1, 200)), pick(0, 1) ? '\0' : '\xFF'));
      } else if (what < 74) {
        s.remote(noise(pick(1000, 20000)));  // a long burst
      } else if (what < 95) {
        s.wait(pick(0, 3) == 0 ? pick(1, 12) * kMinute : pick(10, 20000));  // a pause, sometimes minutes
      } else if (what < 96 && pick(0, 3) == 0) {
        s.hangup();
        return;
      }
    }
  }

 private:
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  std::string noise(int n) {
    std::string s(static_cast<std::size_t>(n), '\0');
    for (char& c : s) {
      c = static_cast<char>(pick(0, 255));
      if (stubborn_ && (c == '\x1b' || c == 'Q' || c == 'q' || c == '\r' || c == '\n')) c = '\0';
    }
    return s;
  }
  // A key of the door's screens; a stubborn caller seldom quits.
  std::string token() {
    std::string k = anyKey();
    bool quits = k == "Q" || k == "\x1b" || (k.size() == 2 && k[0] >= '3' && k[0] <= '9') || k == "99\r";
    if (stubborn_ && quits && pick(0, 19) != 0) return "\r";
    return k;
  }
  std::string anyKey() {
    static const std::vector<std::string> keys = {
        // Backspace first: noise digits in the field would name a list that
        // is not there, which ends the call.
        "\b1\r", "\b1\r", "\b2\r", "\b2\r", "\b3\r", "\b5\r", "\b5\r", "4\r", "5\r", "6\r", "7\r", "8\r", "9\r", "12\r", "\r", "\r",
        "\r", "TA", "TB", "TC",
        "TE", "TZ", "VA", "VB", "VC", "VD", "RA", "RB", "RA", "D", "D", "X", "Y", "G", "Z", "N", "Q", "M", "S", "P", "H", "?",
        "FGAME\r", "F\r", "FZ\r", "\x1b", "\b", "A", "B", "C", "y", "n", "+", "-", " ", "0", "99\r", "L"};
    return keys[static_cast<std::size_t>(pick(0, static_cast<int>(keys.size()) - 1))];
  }
  std::string escape() {
    static const std::vector<std::string> seqs = {"\x1b[A", "\x1b[B", "\x1b[C", "\x1b[D", "\x1b[5~", "\x1b[6~",
                                                  "\x1b[", "\x1bO", "\x1b[999999999;99999999H", "\x1b[?1049h",
                                                  "\x1b]0;title\x07", "\x1b\x1b\x1b", "\x1b[1;5P", "\x18\x18\x18"};
    return seqs[static_cast<std::size_t>(pick(0, static_cast<int>(seqs.size()) - 1))];
  }
  std::mt19937_64 rng_;
  bool stubborn_ = true;
};

// Each file's size and modification time under dir.
std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> snapshot(const fs::path& dir) {
  std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_symlink() || !e.is_regular_file()) continue;
    files[fs::relative(e.path(), dir).string()] = {e.file_size(), e.last_write_time()};
  }
  return files;
}

bool underWritable(const std::string& relative) {
  for (const char* dir : {"HOME/", "NODE1/", "LOCALWRK/"})
    if (relative.rfind(dir, 0) == 0) return true;
  return false;
}

// "" when every line ends in CR LF and holds no other CR or LF.
std::string brokenLine(const std::string& log) {
  std::size_t pos = 0;
  while (pos < log.size()) {
    std::size_t end = log.find("\r\n", pos);
    if (end == std::string::npos) return "unended last line: " + log.substr(pos, 80);
    std::string line = log.substr(pos, end - pos);
    if (line.find_first_of("\r\n") != std::string::npos) return "a line holds a lone CR or LF: " + line.substr(0, 80);
    pos = end + 2;
  }
  return {};
}

struct CallOutcome {
  bool ended = false;
  std::string failure;
};

TEST(HostileCallerSoak, TenThousandMinutesOfNoiseLeaveTheDoorWhole) {
  test::TempDir dir;
  buildLibrary(dir);
  const auto before = snapshot(dir.path());

  std::int64_t simulatedMs = 0;
  std::size_t heapAfterWarmUp = 0, heapPeak = 0;
  int calls = 0, hangups = 0;
  const std::uint64_t seed = 20261222;
  while (simulatedMs < kSoakMinutes * kMinute) {
    ++calls;
    // The board writes a fresh DOOR.SYS for every call.
    dir.write("NODE1/DOOR.SYS", doorSys(calls % 3 != 0));
    test::FakeClock clock;
    clock.setNow(simulatedMs);
    const std::int64_t callStart = simulatedMs;
    test::FakeConsole console;
    auto owned = std::make_unique<test::FakeLine>();
    test::FakeLine* line = owned.get();
    test::Script script(clock, *line, console);
    // Every call ends by its time limit (with the ten-second countdown and
    // the pauses of the exit): a door still running past this hangs.
    script.limitMs = callStart + (kTimeLimit + 2) * kMinute;
    HostileCaller caller(seed + static_cast<std::uint64_t>(calls));
    caller.script(script);
    auto door = std::make_unique<Door>(console, clock, script, dir.str());
    auto opener = [&](const DosFs&, int, int, bool, std::string*) -> std::unique_ptr<Line> { return std::move(owned); };
    CallOutcome out;
    try {
      std::string failure;
      startDoor(*door, "1", &failure, opener);
      installEntries(*door);
      runMainFlow(*door);
    } catch (const CallEnded&) {
      out.ended = true;
    } catch (const std::exception& e) {
      out.failure = e.what();
    }
    if (line->hungUp()) ++hangups;
    if (std::getenv("KESTAMOR_SOAK_SHOW") && calls == std::atoi(std::getenv("KESTAMOR_SOAK_SHOW")))
      std::fwrite(line->sent.data(), 1, line->sent.size(), stderr);
    const std::string transcript = line->sent.size() > 600 ? line->sent.substr(line->sent.size() - 600) : line->sent;
    door.reset();
    ASSERT_TRUE(out.ended) << "call " << calls << " (seed " << seed + static_cast<std::uint64_t>(calls)
                           << ") did not end: " << out.failure << "\nlast bytes sent: " << transcript;
    simulatedMs = std::max(clock.monotonicMs(), callStart + 1);

    std::string doorSysNow = dir.read("NODE1/DOOR.SYS");
    ASSERT_TRUE(brokenLine(doorSysNow).empty()) << "call " << calls << ": DOOR.SYS " << brokenLine(doorSysNow);

    std::size_t heap = heapInUse();
    if (calls == 10) heapAfterWarmUp = heap;
    if (calls > 10) heapPeak = std::max(heapPeak, heap);
  }

  std::printf("soak: %d calls, %lld simulated minutes, %d hung up; heap after call 10: %zu bytes, peak after: %zu\n",
              calls, static_cast<long long>(simulatedMs / kMinute), hangups, heapAfterWarmUp, heapPeak);
  EXPECT_GT(calls, 20);
  EXPECT_GT(hangups, 0);
  // Flat memory: what later calls leave on the heap stays within a small
  // margin of what the tenth left.
  EXPECT_LT(heapPeak, heapAfterWarmUp + 512 * 1024) << "heap after call 10: " << heapAfterWarmUp
                                                     << " bytes, peak later: " << heapPeak;

  for (const auto& [path, stat] : snapshot(dir.path())) {
    auto was = before.find(path);
    bool changed = was == before.end() || was->second != stat;
    EXPECT_TRUE(!changed || underWritable(path)) << "written outside the home, work and node folders: " << path;
  }
  // The logs, in whatever case the door named them.
  std::vector<std::string> logs;
  for (const auto& e : fs::directory_iterator(dir.path() / "HOME")) {
    std::string name = e.path().filename().string();
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".LOG") == 0) {
      logs.push_back(name);
      EXPECT_EQ(brokenLine(dir.read("HOME/" + e.path().filename().string())), "") << name;
    }
  }
  for (const char* log : {"ACTIVITY.LOG", "REQUEST.LOG", "ERROR.LOG"})
    EXPECT_NE(std::find(logs.begin(), logs.end(), log), logs.end()) << "the soak never wrote " << log;
}

}  // namespace
}  // namespace kestamor
