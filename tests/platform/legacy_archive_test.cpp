// The archives of old discs: ZIPs of the MS-DOS archivers (Shrink, Reduce,
// Implode), LZH, ARJ and ARC, listed and unpacked through the one reader,
// and the external decoder's output taken only when it is what was asked.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "platform/archive/archive_reader.h"
#include "platform/archive/reduce_decoder.h"
#include "platform/fs/disc_image.h"
#include "support/disc_images.h"
#include "support/door_fixture.h"
#include "support/legacy_lzh.h"
#include "support/legacy_zip.h"
#include "support/processes.h"

namespace kestamor {
namespace {

namespace fs = std::filesystem;
using test::LegacyMember;
using test::TempDir;
using test::ZipMethod;

std::string textOf(int lines) {
  std::string s;
  for (int i = 1; i <= lines; ++i) s += "Line " + std::to_string(i) + " of the guide \x9B\x90\r\n";
  return s;
}

std::string lastWordOf(const std::string& s) { return s.substr(s.rfind(' ') + 1); }

std::string bytesOf(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(i * 7 + (i >> 3)));
  return s;
}

// Everything left in a directory, by name.
std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  return out;
}

class LegacyArchiveTest : public ::testing::Test {
 protected:
  LegacyArchiveTest() { fs::create_directories(work()); }
  fs::path work() const { return dir.path() / "WORK1"; }
  std::string put(const std::string& name, const std::string& bytes) {
    dir.write(name, bytes);
    return dir.str() + "/" + name;
  }
  // Unpacks listing line `line`'s member; its bytes, or the result as text.
  std::string unpack(const std::string& archive, std::int64_t index, const DecoderSettings& decoder = {},
                     ArchiveResult* result = nullptr) {
    std::string name;
    ArchiveResult r = extractArchiveMember(archive, index, work().string(), 1 << 20, decoder, &name);
    if (result) *result = r;
    if (r != ArchiveResult::ok) return "result " + std::to_string(static_cast<int>(r));
    std::string bytes = dir.read("WORK1/" + name);
    fs::remove(work() / name);
    return bytes;
  }
  TempDir dir;
};

// The encoders in the test support are checked by a decoder that knows
// nothing of them: Info-ZIP's unzip.
TEST_F(LegacyArchiveTest, FixturesDecodeWithInfoZip) {
  struct Case {
    ZipMethod method;
    bool bigWindow;
    std::string data;
  } cases[] = {{ZipMethod::shrink, false, textOf(300)},  {ZipMethod::shrink, false, bytesOf(5000)},
               {ZipMethod::implode, false, textOf(300)}, {ZipMethod::implode, true, bytesOf(5000)},
               {ZipMethod::shrink, false, "x"},          {ZipMethod::implode, false, ""}};
  for (const Case& c : cases) {
    std::string zip = put("T.ZIP", test::legacyZip({{"MEMBER.DAT", c.data, c.method, c.bigWindow}}));
    test::RunResult r = test::runProgram({"unzip", "-p", zip, "MEMBER.DAT"}, dir.path() / "out");
    EXPECT_EQ(r.status, 0) << static_cast<int>(c.method);
    EXPECT_EQ(r.out, c.data) << static_cast<int>(c.method) << " of " << c.data.size() << " bytes";
  }
}

TEST_F(LegacyArchiveTest, ListingsOfEveryFormatHaveOneShape) {
  std::string zip = put("OLD.ZIP", test::legacyZip({{"README.DOC", textOf(40), ZipMethod::shrink},
                                                     {"GAME\\CAF\x9B.EXE", bytesOf(900), ZipMethod::implode},
                                                     {"OLDEST.TXT", "abc", ZipMethod::reduce2}}));
  std::string lzh = put("OLD.LZH", test::lzhArchive({{"README.DOC", textOf(40)}, {"CAF\x9B.EXE", "x", true}}));
  struct Case {
    std::string path;
    ArchiveFormat format;
    std::vector<std::string> methods;
  } cases[] = {{zip, ArchiveFormat::zip, {"Shrunk", "Implode", "Reduce2"}},
               {lzh, ArchiveFormat::lzh, {"-lh5-", "-lh0-"}}};
  for (const Case& c : cases) {
    ArchiveListing l = listArchive(c.path);
    EXPECT_EQ(l.format, c.format) << c.path;
    ASSERT_EQ(l.lines.size(), c.methods.size() + 4) << c.path;
    EXPECT_EQ(l.lines[0].substr(0, 15), " Length  Method");
    // The name column is the last 12 bytes; the archive's own code page 437
    // byte stays one byte (libzip would make 0x9B two bytes of UTF-8).
    EXPECT_TRUE(l.lines[2].ends_with("   README.DOC")) << l.lines[2];
    EXPECT_TRUE(l.lines[3].ends_with("   CAF\x9B.EXE")) << l.lines[3];
    EXPECT_EQ(lastWordOf(l.lines[3].substr(l.lines[3].size() - 12)), "CAF\x9B.EXE");
    for (std::size_t i = 0; i < c.methods.size(); ++i) {
      EXPECT_EQ(l.lines[2 + i].substr(9, c.methods[i].size()), c.methods[i]) << l.lines[2 + i];
      EXPECT_EQ(l.memberIndex[2 + i], static_cast<std::int64_t>(i));
    }
    EXPECT_NE(l.lines[2].find("06-15-93  10:30"), std::string::npos) << l.lines[2];
  }
}

TEST_F(LegacyArchiveTest, ShrinkAndImplodeUnpackThroughTheDecoder) {
  std::string text = textOf(300), bin = bytesOf(20000);
  std::string zip = put("OLD.ZIP", test::legacyZip({{"README.TXT", text, ZipMethod::shrink},
                                                     {"DATA.BIN", bin, ZipMethod::implode, true},
                                                     {"SMALL.TXT", "hi\r\n", ZipMethod::implode},
                                                     {"EMPTY.TXT", "", ZipMethod::shrink}}));
  EXPECT_EQ(unpack(zip, 0), text);
  EXPECT_EQ(unpack(zip, 1), bin);
  EXPECT_EQ(unpack(zip, 2), "hi\r\n");
  EXPECT_EQ(unpack(zip, 3), "");
  EXPECT_TRUE(entries(work()).empty());
}

TEST_F(LegacyArchiveTest, LzhUnpacksInProcess) {
  std::string text = textOf(500), bin = bytesOf(30000);
  std::string lzh = put("OLD.LZH", test::lzhArchive({{"README.TXT", text}, {"STORED.BIN", bin, true},
                                                      {"DATA.BIN", bin}}));
  DecoderSettings none;
  none.program = "/nonexistent/decoder";  // nothing here needs it
  EXPECT_EQ(unpack(lzh, 0, none), text);
  EXPECT_EQ(unpack(lzh, 1, none), bin);
  EXPECT_EQ(unpack(lzh, 2, none), bin);
  std::string name;
  EXPECT_EQ(extractArchiveMember(lzh, 0, work().string(), 100, none, &name), ArchiveResult::tooLarge);
  EXPECT_EQ(extractArchiveMember(lzh, 3, work().string(), 1 << 20, none, &name), ArchiveResult::noSuchMember);
  // A damaged stream: the check value tells, and nothing stays.
  std::string bad = test::lzhArchive({{"README.TXT", text}});
  bad[bad.size() / 2] ^= 0x55;
  EXPECT_EQ(extractArchiveMember(put("BAD.LZH", bad), 0, work().string(), 1 << 20, none, &name),
            ArchiveResult::damaged);
  // A header that gives more packed bytes than the file holds: the listing
  // ends there (liblhasa alone would read at the end of the file for ever).
  std::string lying = test::lzhArchive({{"FIRST.TXT", "abc", true}, {"SECOND.TXT", "def", true}});
  lying[7] = lying[8] = lying[9] = '\xFF';
  lying[10] = '\x7F';
  unsigned sum = 0;  // the header's check byte, over the header after it
  for (std::size_t i = 2; i < 2u + static_cast<unsigned char>(lying[0]); ++i) sum += static_cast<unsigned char>(lying[i]);
  lying[1] = static_cast<char>(sum & 0xFF);
  ArchiveListing l = listArchive(put("LYING.LZH", lying));
  ASSERT_EQ(l.lines.size(), 5u);
  EXPECT_TRUE(l.lines[2].ends_with(" FIRST.TXT")) << l.lines[2];
  EXPECT_TRUE(entries(work()).empty());
}

// ARJ and ARC archives made by Debian's own archivers.
TEST_F(LegacyArchiveTest, ArjAndArcListAndUnpack) {
  std::string text = textOf(200), bin = bytesOf(7000);
  dir.write("src/README.TXT", text);
  dir.write("src/DATA.BIN", bin);
  struct Case {
    std::vector<std::string> make;
    const char* archive;
    ArchiveFormat format;
  } cases[] = {{{"arj", "a", "-y", "../T.ARJ", "README.TXT", "DATA.BIN"}, "T.ARJ", ArchiveFormat::arj},
               {{"arc", "a", "../T.ARC", "README.TXT", "DATA.BIN"}, "T.ARC", ArchiveFormat::arc}};
  for (const Case& c : cases) {
    // The archivers work in the current folder: run them from src/.
    std::vector<std::string> argv = {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", (dir.path() / "src").string()};
    argv.insert(argv.end(), c.make.begin(), c.make.end());
    ASSERT_EQ(test::runProgram(argv, dir.path() / "make.out").status, 0) << c.archive;
    std::string path = dir.str() + "/" + c.archive;
    ArchiveListing l = listArchive(path);
    EXPECT_EQ(l.format, c.format);
    ASSERT_EQ(l.lines.size(), 6u) << c.archive;
    for (std::size_t i = 2; i < 4; ++i) {
      std::string name = l.lines[i].substr(l.lines[i].size() - 12);
      std::string bytes = unpack(path, l.memberIndex[i]);
      EXPECT_EQ(bytes, name == "  README.TXT" ? text : bin) << c.archive << ": " << l.lines[i];
      std::string size = std::to_string(bytes.size());
      EXPECT_EQ(l.lines[i].substr(0, 7), std::string(7 - size.size(), ' ') + size);
      // The date of the file the archiver packed (ARJ on Linux keeps the
      // system's own time, ARC the MS-DOS date and time).
      struct stat src {};
      ASSERT_EQ(::stat((dir.path() / "src" / "DATA.BIN").c_str(), &src), 0);
      std::time_t packed = src.st_mtime;
      std::tm t{};
      localtime_r(&packed, &t);
      char date[40];
      std::snprintf(date, sizeof date, "%02d-%02d-%02d", t.tm_mon + 1, t.tm_mday, t.tm_year % 100);
      EXPECT_EQ(l.lines[i].substr(31, 8), date) << c.archive << ": " << l.lines[i];
    }
  }
  EXPECT_TRUE(entries(work()).empty());
}

// Reduce, which no decoder on Debian unpacks, is decoded in process: every
// factor, with follower sets full, partly kept (bytes outside them go out
// flagged) or empty, and copies near and far, short and long, over 144s.
TEST_F(LegacyArchiveTest, ReduceMembersUnpackInProcess) {
  std::string runs = textOf(40) + std::string(700, 'r') + "\x90\x90\x90" + std::string(300, '\x90') + bytesOf(3000) +
                     textOf(5) + bytesOf(3000).substr(0, 1500);
  const std::string cases[] = {runs, "abc", "\x90", "", textOf(3)};
  DecoderSettings none;
  none.program = "kestamor-no-such-decoder";  // nothing goes to a program
  for (ZipMethod method : {ZipMethod::reduce1, ZipMethod::reduce2, ZipMethod::reduce3, ZipMethod::reduce4}) {
    for (const std::string& data : cases) {
      SCOPED_TRACE(std::to_string(static_cast<int>(method)) + ": " + std::to_string(data.size()) + " bytes");
      std::string zip = put("OLD.ZIP", test::legacyZip({{"OLD.TXT", data, method}}));
      EXPECT_EQ(unpack(zip, 0, none), data);
    }
  }
  // The fixture holds copies (the runs pack to a fraction), long ones among them.
  for (int factor = 1; factor <= 4; ++factor) EXPECT_LT(test::reduceStream(runs, factor).size(), runs.size() * 3 / 4);
  const int factor = 4;
  for (std::size_t kept : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{32}}) {
    SCOPED_TRACE(kept);
    std::string packed = test::reduceStream(runs, factor, kept);
    std::string out;
    std::size_t at = 0;
    UnpackResult r = unreduce(
        factor, runs.size(), test::crc32Of(runs),
        [&](unsigned char* to, std::size_t n) {
          n = std::min(n, packed.size() - at);
          std::memcpy(to, packed.data() + at, n);
          at += n;
          return static_cast<std::ptrdiff_t>(n);
        },
        [&](const char* d, std::size_t n) {
          out.append(d, n);
          return true;
        });
    EXPECT_EQ(r, UnpackResult::ok);
    EXPECT_EQ(out, runs);
  }
  EXPECT_TRUE(entries(work()).empty());
}

// What a damaged or hostile Reduce stream gets: never more than the member's
// size, no read past its packed bytes, and nothing left behind.
TEST_F(LegacyArchiveTest, DamagedReduceStreamsAreRefused) {
  const std::string data = textOf(30);
  const std::string good = test::reduceStream(data, 2);
  std::string badIndex;  // byte 0's follower set holds three bytes; index 3 is asked for
  {
    std::string bits;  // as the bit writer would: 255 empty sets, then set 0
    auto put = [&](std::uint32_t v, int n) {
      for (int i = 0; i < n; ++i) bits.push_back(((v >> i) & 1) ? '1' : '0');
    };
    for (int j = 255; j > 0; --j) put(0, 6);
    put(3, 6);
    put('a', 8), put('b', 8), put('c', 8);
    put(0, 1), put(3, 2);
    while (bits.size() % 8) bits.push_back('0');
    for (std::size_t i = 0; i < bits.size(); i += 8) {
      unsigned char b = 0;
      for (int k = 0; k < 8; ++k) b = static_cast<unsigned char>(b | ((bits[i + k] == '1') << k));
      badIndex.push_back(static_cast<char>(b));
    }
  }
  struct Case {
    const char* name;
    int factor;
    std::string packed;
    std::uint32_t crc;
    std::ptrdiff_t failAfter;  // the input fails once this much was read (-1: never)
    std::size_t sinkTakes;     // bytes the sink takes before it says no more
    UnpackResult result;
  } cases[] = {
      {"whole", 2, good, test::crc32Of(data), -1, SIZE_MAX, UnpackResult::ok},
      {"cut short", 2, good.substr(0, good.size() / 2), test::crc32Of(data), -1, SIZE_MAX, UnpackResult::damaged},
      {"only the sets", 2, good.substr(0, 100), test::crc32Of(data), -1, SIZE_MAX, UnpackResult::damaged},
      {"nothing", 2, "", test::crc32Of(data), -1, SIZE_MAX, UnpackResult::damaged},
      {"a wrong check value", 2, good, test::crc32Of(data) ^ 1, -1, SIZE_MAX, UnpackResult::damaged},
      {"a read error", 2, good, test::crc32Of(data), 64, SIZE_MAX, UnpackResult::damaged},
      {"an index past its set", 2, badIndex, 0, -1, SIZE_MAX, UnpackResult::damaged},
      {"no such factor", 5, good, test::crc32Of(data), -1, SIZE_MAX, UnpackResult::damaged},
      {"the sink says no more", 2, good, test::crc32Of(data), -1, 10, UnpackResult::stopped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t at = 0, reads = 0;
    std::string out;
    UnpackResult r = unreduce(
        c.factor, data.size(), c.crc,
        [&](unsigned char* to, std::size_t n) -> std::ptrdiff_t {
          if (c.failAfter >= 0 && at >= static_cast<std::size_t>(c.failAfter)) return -1;
          ++reads;
          n = std::min<std::size_t>({n, c.packed.size() - at, 32});
          std::memcpy(to, c.packed.data() + at, n);
          at += n;
          return static_cast<std::ptrdiff_t>(n);
        },
        [&](const char* d, std::size_t n) {
          out.append(d, n);
          return out.size() < c.sinkTakes;
        });
    EXPECT_EQ(r, c.result);
    EXPECT_LE(out.size(), data.size());
    EXPECT_LE(at, c.packed.size());
  }
  // In an archive: a member that claims more than may be unpacked is
  // refused before anything is decoded, a damaged one leaves nothing.
  std::string zip = put("OLD.ZIP", test::legacyZip({{"BIG.TXT", textOf(2000), ZipMethod::reduce4}}));
  std::string name;
  EXPECT_EQ(extractArchiveMember(zip, 0, work().string(), 1000, {}, &name), ArchiveResult::tooLarge);
  std::string archive = test::legacyZip({{"OLD.TXT", data, ZipMethod::reduce1}});
  archive[30 + 7 + 200] = static_cast<char>(archive[30 + 7 + 200] ^ 0x55);  // inside the packed bytes
  zip = put("BAD.ZIP", archive);
  EXPECT_EQ(extractArchiveMember(zip, 0, work().string(), 1 << 20, {}, &name), ArchiveResult::damaged);
  EXPECT_TRUE(entries(work()).empty());
}

TEST_F(LegacyArchiveTest, MissingDecoderIsSaidAndLeavesNothing) {
  std::string zip = put("OLD.ZIP", test::legacyZip({{"README.TXT", "hi", ZipMethod::shrink}}));
  DecoderSettings missing;
  missing.program = "kestamor-no-such-decoder";
  EXPECT_FALSE(decoderAvailable(missing));
  ArchiveResult r;
  unpack(zip, 0, missing, &r);
  EXPECT_EQ(r, ArchiveResult::noDecoder);
  EXPECT_EQ(listArchive(zip).lines.size(), 5u);  // the listing is there all the same
  EXPECT_TRUE(entries(work()).empty());
}

// Stand-ins for a decoder that a hostile archive turned: each writes into
// its output folder (out/, named after -o) what the case says. Only one plain
// file of the member's name and size is ever taken.
TEST_F(LegacyArchiveTest, DecoderOutputIsTakenOnlyWhenItIsTheMember) {
  std::string zip = put("OLD.ZIP", test::legacyZip({{"README.TXT", "12345", ZipMethod::shrink}}));
  dir.write("outside/KEEP.TXT", "keep");
  struct Case {
    const char* name;
    std::string script;  // run with the decoder's arguments
    bool taken;
  } cases[] = {
      {"the member", "printf 12345 > out/README.TXT", true},
      {"in its folder", "mkdir -p out/DOCS  && printf 12345 > out/DOCS/README.TXT", true},
      {"two files", "printf 12345 > out/README.TXT; printf x > out/MORE.TXT", false},
      {"wrong size", "printf 1234 > out/README.TXT", false},
      {"wrong name", "printf 12345 > out/OTHER.TXT", false},
      {"a link", "ln -s " + dir.str() + "/outside/KEEP.TXT out/README.TXT", false},
      {"a hard link", "printf 12345 > x && ln x out/README.TXT", false},
      {"a failure", "printf 12345 > out/README.TXT; exit 1", false},
      {"a crash", "printf 12345 > out/README.TXT; kill -SEGV $$", false},
      {"nothing", "exit 0", false},
      {"too large", "head -c 2000000 /dev/zero > out/README.TXT", false},
  };
  for (const Case& c : cases) {
    dir.write("decoder", "#!/bin/sh\n" + c.script + "\n");
    ::chmod((dir.path() / "decoder").c_str(), 0755);
    DecoderSettings stand;
    stand.program = (dir.path() / "decoder").string();
    ArchiveResult r;
    std::string got = unpack(zip, 0, stand, &r);
    EXPECT_EQ(r == ArchiveResult::ok, c.taken) << c.name << ": " << got;
    if (c.taken) {
      EXPECT_EQ(got, "12345") << c.name;
    }
    EXPECT_TRUE(entries(work()).empty()) << c.name;
    EXPECT_EQ(dir.read("outside/KEEP.TXT"), "keep") << c.name;
  }
}

// A decoder is held to its limits: it cannot write past the member's size
// limit nor run on without end.
TEST_F(LegacyArchiveTest, DecoderLimitsHold) {
  std::string zip = put("OLD.ZIP", test::legacyZip({{"README.TXT", "12345", ZipMethod::shrink}}));
  dir.write("decoder", "#!/bin/sh\nexec head -c 100000000 /dev/zero > out/README.TXT\n");
  ::chmod((dir.path() / "decoder").c_str(), 0755);
  DecoderSettings stand;
  stand.program = (dir.path() / "decoder").string();
  stand.limits.fileBytes = 4096;
  std::string name;
  EXPECT_EQ(extractArchiveMember(zip, 0, work().string(), 1 << 20, stand, &name), ArchiveResult::tooLarge);
  // The CPU limit ends a decoder that loops.
  dir.write("decoder", "#!/bin/sh\nwhile :; do :; done\n");
  stand.limits.cpuSeconds = 1;
  EXPECT_EQ(extractArchiveMember(zip, 0, work().string(), 1 << 20, stand, &name), ArchiveResult::damaged);
  // The door's checkpoint runs while it waits, and may end the call: the
  // decoder's whole group goes with it.
  dir.write("decoder", "#!/bin/sh\nsleep 1000 & sleep 1000\n");
  int calls = 0;
  stand.whileWaiting = [&] {
    if (++calls == 3) throw std::runtime_error("carrier lost");
  };
  EXPECT_THROW(extractArchiveMember(zip, 0, work().string(), 1 << 20, stand, &name), std::runtime_error);
  EXPECT_EQ(calls, 3);
  EXPECT_TRUE(entries(work()).empty());
}

// The external decoder reads an archive of a directory drive where it lies,
// whatever its size: nothing is copied. One on a disc image, which it cannot
// open, gets a copy: a larger one than the cap is refused before anything is
// copied or run, and the door's checkpoint runs during the copy (a hang-up
// ends it before the decoder starts), leaving nothing behind.
TEST_F(LegacyArchiveTest, TheDecoderReadsAFileInPlaceAndGetsACappedWatchedCopyOfAnImagesFile) {
  // 3 MB of a program in front of the archive, as a self-extracting one has.
  const std::string bytes = bytesOf(3 << 20) + test::legacyZip({{"README.TXT", "12345", ZipMethod::shrink}});
  std::string zip = put("BIG.ZIP", bytes);
  // The stand-in says whether it was given the file itself or a copy.
  dir.write("decoder", "#!/bin/sh\n{ [ -L archive ] && echo in place || echo copy; } > " + dir.str() +
                           "/ran\nprintf 12345 > out/README.TXT\n");
  ::chmod((dir.path() / "decoder").c_str(), 0755);
  DecoderSettings stand;
  stand.program = (dir.path() / "decoder").string();
  int watched = 0;
  stand.whileWaiting = [&] { ++watched; };
  std::string name;

  // On a directory drive: over the cap and read all the same, in place.
  EXPECT_EQ(extractArchiveMember(zip, 0, work().string(), 1 << 20, stand, &name, 1 << 20), ArchiveResult::ok);
  EXPECT_EQ(dir.read("ran"), "in place\n");
  EXPECT_EQ(dir.read("WORK1/README.TXT"), "12345");
  EXPECT_EQ(entries(work()), std::vector<std::string>{"README.TXT"});
  fs::remove(work() / name);
  fs::remove(dir.path() / "ran");

  // The same archive on a disc image.
  fs::create_directories(dir.path() / "TREE");
  fs::rename(zip, dir.path() / "TREE" / "BIG.ZIP");
  std::string why;
  ASSERT_TRUE(test::makeIso(dir.path() / "TREE", dir.path() / "disc.iso", test::IsoKind::level1, &why)) << why;
  std::shared_ptr<DiscImage> image = DiscImage::open((dir.path() / "disc.iso").string(), &why);
  ASSERT_TRUE(image) << why;
  DiscImage::Listing root = image->list("");
  ASSERT_TRUE(root);
  auto entry = std::find_if(root->begin(), root->end(), [](const DiscImage::Entry& e) { return e.name == "BIG.ZIP;1"; });
  ASSERT_NE(entry, root->end());
  std::unique_ptr<ReadFile> onImage;
  ASSERT_EQ(image->openFile(*entry, &onImage), 0);

  EXPECT_EQ(extractArchiveMember(*onImage, 0, work().string(), 1 << 20, stand, &name, 1 << 20),
            ArchiveResult::archiveTooLarge);
  EXPECT_FALSE(dir.exists("ran"));
  EXPECT_TRUE(entries(work()).empty());

  // Within the cap: copied and unpacked, the checkpoint having run at every
  // megabyte of the copy.
  watched = 0;
  EXPECT_EQ(extractArchiveMember(*onImage, 0, work().string(), 1 << 20, stand, &name, 4 << 20), ArchiveResult::ok);
  EXPECT_EQ(dir.read("ran"), "copy\n");
  EXPECT_GE(watched, 3);
  fs::remove(work() / name);
  fs::remove(dir.path() / "ran");

  // A hang-up during the copy: the decoder never starts.
  stand.whileWaiting = [&] { throw std::runtime_error("carrier lost"); };
  EXPECT_THROW(extractArchiveMember(*onImage, 0, work().string(), 1 << 20, stand, &name, 4 << 20),
               std::runtime_error);
  EXPECT_FALSE(dir.exists("ran"));
  EXPECT_TRUE(entries(work()).empty());
}

TEST_F(LegacyArchiveTest, TrailingBlankNamesAreWrittenAsTheDoorResolvesThem) {
  std::string zip = put("B.ZIP", test::legacyZip({{"TRAIL.TXT ", "one", ZipMethod::stored},
                                                   {"OLD.TXT  ", "two", ZipMethod::shrink}}));
  ArchiveListing l = listArchive(zip);
  ASSERT_EQ(l.lines.size(), 6u);
  EXPECT_EQ(l.lines[2].substr(l.lines[2].size() - 12), "   TRAIL.TXT");
  for (std::int64_t i = 0; i < 2; ++i) {
    std::string name;
    ASSERT_EQ(extractArchiveMember(zip, i, work().string(), 1 << 20, {}, &name), ArchiveResult::ok) << i;
    EXPECT_EQ(name, i == 0 ? "TRAIL.TXT" : "OLD.TXT");
    EXPECT_TRUE(fs::exists(work() / name));
    fs::remove(work() / name);
  }
}

// The listing stops reading members at its last line, whatever the archive
// holds; the lines it has are those a full listing would begin with.
TEST_F(LegacyArchiveTest, ListingEndsAtItsLastLine) {
  std::vector<LegacyMember> many;
  for (int i = 0; i < 1000; ++i) many.push_back({"F" + std::to_string(i) + ".TXT", "x", ZipMethod::stored});
  std::string zip = put("MANY.ZIP", test::legacyZip(many));
  for (std::size_t cap : {400u, 10u}) {
    ArchiveListing l = listArchive(zip, cap);
    ASSERT_EQ(l.lines.size(), cap);
    EXPECT_TRUE(l.lines.back().ends_with("   F" + std::to_string(cap - 3) + ".TXT")) << l.lines.back();
    EXPECT_EQ(l.memberIndex.back(), static_cast<std::int64_t>(cap - 3));
  }
  many.resize(396);  // two header lines, 396 members, dashes and the totals
  ArchiveListing fits = listArchive(put("FITS.ZIP", test::legacyZip(many)));
  ASSERT_EQ(fits.lines.size(), 400u);
  EXPECT_TRUE(fits.lines.back().ends_with(" 396")) << fits.lines.back();
}

TEST_F(LegacyArchiveTest, DescriptionMemberOfEveryFormat) {
  std::string diz = "Best game ever\r\nVersion 2\r\n";
  struct Case {
    const char* file;
    std::string bytes;
    std::optional<std::string> want;
  } cases[] = {
      {"A.ZIP", test::legacyZip({{"GAME.EXE", "MZ", ZipMethod::stored}, {"FILE_ID.DIZ", diz, ZipMethod::implode}}),
       diz},
      {"B.ZIP", test::legacyZip({{"DESC.SDI", "sdi", ZipMethod::stored}, {"file_id.diz", diz, ZipMethod::shrink}}),
       diz},
      {"C.ZIP", test::legacyZip({{"DESC.SDI", "sdi text", ZipMethod::stored}}), "sdi text"},
      {"G.ZIP", test::legacyZip({{"DOCS/FILE_ID.DIZ", "inner", ZipMethod::stored}}), std::nullopt},
      {"D.ZIP", test::legacyZip({{"README.TXT", "no", ZipMethod::stored}}), std::nullopt},
      {"E.LZH", test::lzhArchive({{"FILE_ID.DIZ", diz}}), diz},
      {"F.TXT", "plain text", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(readDescriptionMember(put(c.file, c.bytes), 16384, work().string()), c.want) << c.file;
    EXPECT_TRUE(entries(work()).empty()) << c.file;
  }
  EXPECT_EQ(readDescriptionMember(dir.str() + "/A.ZIP", 4, work().string()), "Best");
}

}  // namespace
}  // namespace kestamor
