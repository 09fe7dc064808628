#include "screens/viewer.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "download/sender_peer.h"
#include "platform/archive/archive_reader.h"
#include "support/disc_images.h"
#include "support/door_fixture.h"
#include "support/legacy_lzh.h"
#include "support/legacy_zip.h"

namespace kestamor {
namespace {

namespace fs = std::filesystem;
using test::DoorFixture;

// Advances by one character after a hit, so overlapping matches count too: "aa" is found twice in
// "aaa".
int count(const std::string& hay, const std::string& needle) {
  int n = 0;
  for (std::size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

std::string numberedLines(int n) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += "line " + std::to_string(i) + "\r\n";
  return s;
}

// A door in a call, with a home, a work directory and archives to view.
class ViewerTest : public ::testing::Test {
 protected:
  // Only HOME is created here. Tests that iterate over WORK1 afterwards need it to exist by then,
  // since a directory iterator throws on a missing path.
  explicit ViewerTest(bool remote = true) : f(remote) {
    f.door->config.homeDir = f.dir.str() + "/HOME";
    f.door->call.workDir = f.dir.str() + "/WORK1";
    f.door->config.activityLog = 0;
    fs::create_directories(f.dir.path() / "HOME");
  }

  std::string makeZip(const std::string& name, const std::vector<std::pair<std::string, std::string>>& members) {
    std::string path = f.dir.str() + "/" + name;
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    for (const auto& [member, data] : members) {
      // The last argument 0 leaves ownership with the caller: libzip keeps a pointer to the data
      // and reads it only in zip_close. The loop must bind by reference, as a copy made per
      // iteration would be gone before the archive is written.
      zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
      zip_file_add(z, member.c_str(), src, ZIP_FL_ENC_RAW);
    }
    zip_close(z);
    return path;
  }

  // Returns only when the viewer is left, so keys and callbacks have to be queued beforehand.
  void view(const std::string& path) { viewArchive(*f.door, path); }

  DoorFixture f;
};

// The same setup without a remote caller, so input is scripted through the local keyboard.
class LocalViewerTest : public ViewerTest {
 protected:
  LocalViewerTest() : ViewerTest(false) {}
};

TEST_F(ViewerTest, ThirtyLineListingPagesUnderItsHeader) {
  std::vector<std::pair<std::string, std::string>> members;
  // Names run from FILE10 to FILE35; starting at 10 keeps them the same length and in order.
  for (int i = 0; i < 26; ++i) members.push_back({"FILE" + std::to_string(10 + i) + ".TXT", "x"});
  std::string zip = makeZip("MANY.ZIP", members);  // header, dashes, 26 members, dashes, totals: 30 lines
  // Starts false, so the test also fails if the callback is never reached. The callback sits
  // between the two keys because the second page can be examined only while it is on the screen.
  bool secondPageSeen = false;
  f.script.remote("x").call([&] {
    // Second page: the two header lines, then listing lines 23 to 30 on rows 3 to 10.
    secondPageSeen = f.row(1).rfind(" Length  Method", 0) == 0 && f.row(3).find("FILE30.TXT") != std::string::npos &&
                     f.row(9).find("------") != std::string::npos && f.row(11).find_first_not_of(' ') == std::string::npos;
  });
  f.script.remote("x");
  f.script.whenExhausted = test::WhenExhausted::fail;
  view(zip);
  EXPECT_TRUE(secondPageSeen);
  std::string sent = f.takeSent();
  EXPECT_EQ(count(sent, "[Enter]=Continue   [R]ead file   Redis[P]lay   [D]ownload   [M]enu"), 3);
  // The sequence moves the cursor to row 22, column 1, and the 78 blanks overwrite what stood
  // there.
  EXPECT_NE(sent.find("\x1b[22;1f" + std::string(78, ' ')), std::string::npos);
}

TEST_F(ViewerTest, ReadsAMemberTypedInLowerCaseTwoHundredLinesAtMost) {
  std::string zip = makeZip("DOCS.ZIP", {{"readme.txt", numberedLines(250)}, {"GAME.EXE", "MZ"}});
  f.script.remote("R").remote("game.exe\r");             // a program is not text: asked again
  f.script.remote("readme.txt\r");
  // Nine full pages hold 198 lines and the tenth holds the last two, so ten keys are needed
  // although the member has 250 lines.
  for (int page = 0; page < 10; ++page) f.script.remote(" ");  // 200 lines on pages of 22
  f.script.remote("M");
  f.script.whenExhausted = test::WhenExhausted::fail;
  view(zip);
  std::string sent = f.takeSent();
  // The shorter text also matches wherever the longer one does, so the difference counts prompts
  // not followed by a blank: one for the refused game.exe and one for readme.txt.
  EXPECT_EQ(count(sent, "Enter file to view:"), 2 + count(sent, "Enter file to view: "));
  EXPECT_EQ(count(sent, "Press any key to continue.."), 10);
  EXPECT_NE(sent.find("line 200"), std::string::npos);
  EXPECT_EQ(sent.find("line 201"), std::string::npos);
  EXPECT_FALSE(fs::exists(f.dir.path() / "WORK1" / "readme.txt"));  // the extracted copy is gone
}

TEST_F(ViewerTest, EscapeAtTheNameReturnsToTheListingPrompt) {
  std::string zip = makeZip("DOCS.ZIP", {{"README.TXT", "hello"}});
  f.script.remote("R").remote("\x1b").remote("M");
  f.script.whenExhausted = test::WhenExhausted::fail;
  view(zip);
  // One prompt before R and one after ESC; M then leaves.
  EXPECT_EQ(count(f.takeSent(), "[Enter]=Continue"), 2);
}

TEST_F(ViewerTest, TwoMemberDownloadsMakeTwoArchivesAndRemoveBoth) {
  std::string zip = makeZip("DOCS.ZIP", {{"README.TXT", "hello"}, {"NOTES.TXT", "notes"}});
  // Each member archive opens the File Statistics window; M leaves it.
  f.script.remote("D").remote("readme.txt\r").remote("M").remote("D").remote("NOTES.TXT\r").remote("M").remote("M");
  view(zip);
  std::string sent = f.takeSent();
  EXPECT_NE(sent.find("File Name = KESTA1.ZIP"), std::string::npos);
  EXPECT_NE(sent.find("File Name = KESTA2.ZIP"), std::string::npos);
  EXPECT_EQ(f.door->viewer.memberArchiveCount, 2);
  for (const char* name : {"KESTA1.ZIP", "KESTA2.ZIP", "README.TXT", "NOTES.TXT"})
    EXPECT_FALSE(fs::exists(f.dir.path() / "WORK1" / name)) << name;
  EXPECT_EQ(f.door->tags.count(), 0);  // the caller's own tags are untouched
}

TEST_F(ViewerTest, MemberDownloadChargesTheArchiveSentOnceAndKeepsTheCallersTags) {
  std::string zip = makeZip("DOCS.ZIP", {{"README.TXT", std::string(3000, 'r')}});
  Door& d = *f.door;
  d.call.bytesAvailable = "5000000";
  d.call.filesAvailable = 10;
  d.tags.entries = {"E:\\001A\\ONE.ZIP", "E:\\001A\\TWO.ZIP"};
  d.tags.byteTotal = 400000;
  // A YModem receiver, there once the transfer starts: ACK every block, ask
  // again with C after block 0 and after the EOT, and keep quiet about the
  // screens around the transfer.
  std::unique_ptr<test::ScriptedPeer> peer;
  // The peer is stored in the enclosing scope so that it goes on answering after this callback has
  // returned.
  auto receiver = [&] {
    peer = std::make_unique<test::ScriptedPeer>(*f.line, [](const test::Frame& fr, std::size_t) {
      // The literal is split because "\x06C" would be read as the single hex escape 0x6C instead
      // of ACK followed by C.
      if (fr.kind == test::Frame::eot || (fr.kind == test::Frame::block && fr.number == 0)) return std::string("\x06" "C");
      return std::string(fr.kind == test::Frame::block ? "\x06" : "");
    });
  };
  // The initial -1 makes the later assertion fail if the callback never ran. The size has to be
  // taken during the session, since the archive is deleted before the viewer returns.
  std::int64_t archiveSize = -1;
  f.script.remote("D").remote("readme.txt\r").call([&] {
    archiveSize = static_cast<std::int64_t>(fs::file_size(f.dir.path() / "WORK1" / "KESTA1.ZIP"));
  });
  f.script.remote("D").remote("Y").remote("N").call(receiver).remote("C").remote("M");
  view(zip);
  ASSERT_GT(archiveSize, 0);
  // The charge is the size of the archive that was sent, not the member's 3000 bytes, and it is
  // taken off once, along with one file from the ten allowed.
  EXPECT_EQ(d.call.bytesAvailable, std::to_string(5000000 - archiveSize));
  EXPECT_EQ(d.call.filesAvailable, 9);
  EXPECT_EQ(d.tags.count(), 2);
  EXPECT_EQ(d.tags.byteTotal, 400000);
  EXPECT_FALSE(fs::exists(f.dir.path() / "WORK1" / "KESTA1.ZIP"));
}

TEST_F(LocalViewerTest, LocalDownloadOnlyUnpacks) {
  std::string zip = makeZip("DOCS.ZIP", {{"README.TXT", "hello"}});
  f.script.local("D").localKeys("README.TXT\r").local("M");
  view(zip);
  // At the local keyboard the unpacked member is the result itself, so unlike in the remote tests
  // it stays in the work directory.
  EXPECT_EQ(f.dir.read("WORK1/README.TXT"), "hello");
  EXPECT_FALSE(fs::exists(f.dir.path() / "WORK1" / "KESTA1.ZIP"));
}

TEST_F(ViewerTest, NotAnArchiveShowsOnlyThePrompt) {
  f.dir.write("PLAIN.TXT", "not an archive\r\n");
  f.script.remote("x");
  f.script.whenExhausted = test::WhenExhausted::fail;
  view(f.dir.str() + "/PLAIN.TXT");
  std::string sent = f.takeSent();
  // A file that cannot be listed still brings up the prompt once, and one key leaves it.
  EXPECT_EQ(count(sent, "[Enter]=Continue"), 1);
  EXPECT_EQ(sent.find("Length"), std::string::npos);
}

TEST_F(ViewerTest, HostileNamesStayInsideTheWorkDirectory) {
  f.dir.write("DOOR.SYS", "COM1:\r\n");
  std::string zip = makeZip("EVIL.ZIP", {{"../../x", "payload"}, {"README.TXT", "hello"}});
  struct Case {
    const char* typed;
    bool matchesMember;  // "../../X" holds the bare member name "x"
  } cases[] = {{"$(touch Z)", false}, {"A;touch Z", false}, {"..\\..\\DOOR.SYS", false}, {"../../x", true}};
  // A typed name that matches a member needs extra keys, one for its page and one to leave the
  // download window; without them the later keys would reach the wrong prompts.
  for (const Case& c : cases) {
    f.script.remote("R").remote(std::string(c.typed) + "\r");
    if (c.matchesMember) f.script.remote(" ");  // the member's page
    f.script.remote("\x1b");
    f.script.remote("D").remote(std::string(c.typed) + "\r");
    if (c.matchesMember) f.script.remote("M");  // leave the download window
  }
  f.script.remote("M");
  view(zip);
  EXPECT_EQ(f.dir.read("DOOR.SYS"), "COM1:\r\n");
  // From WORK1, "../x" would land in the test directory and "../../x" in its parent, so both
  // places are checked.
  EXPECT_FALSE(fs::exists(f.dir.path() / "x"));
  EXPECT_FALSE(fs::exists(f.dir.path().parent_path() / "x"));
  // A file named Z would appear if a typed name were run by a shell, as two of the cases contain
  // "touch Z".
  for (const auto& e : fs::recursive_directory_iterator(f.dir.path()))
    EXPECT_NE(e.path().filename(), "Z") << e.path();
  // The loop body runs only for a leftover entry, so an empty directory passes.
  for (const auto& e : fs::directory_iterator(f.dir.path() / "WORK1")) ADD_FAILURE() << "left behind: " << e.path();
}

// The archives of old discs read like any other: Shrink and Implode members
// through the external decoder, LZH members in process, ARJ too.
TEST_F(ViewerTest, ReadsMembersOfOldArchives) {
  using test::ZipMethod;
  std::string guide = numberedLines(30);
  struct Case {
    const char* file;
    std::string bytes;
  } cases[] = {
      {"SHRUNK.ZIP", test::legacyZip({{"GUIDE.DOC", guide, ZipMethod::shrink}})},
      {"IMPLODED.ZIP", test::legacyZip({{"GUIDE.DOC", guide, ZipMethod::implode, true}})},
      {"REDUCED.ZIP", test::legacyZip({{"GUIDE.DOC", guide, ZipMethod::reduce3}})},
      {"OLD.LZH", test::lzhArchive({{"GUIDE.DOC", guide}})},
  };
  for (const Case& c : cases) {
    f.dir.write(c.file, c.bytes);
    f.script.remote("R").remote("guide.doc\r").remote(" ").remote(" ").remote("M");
    view(f.dir.str() + "/" + c.file);
    std::string sent = f.takeSent();
    EXPECT_NE(sent.find("GUIDE.DOC"), std::string::npos) << c.file;
    EXPECT_NE(sent.find("f" "line 1"), std::string::npos) << c.file;
    EXPECT_NE(sent.find("line 30"), std::string::npos) << c.file;
    EXPECT_EQ(count(sent, "Press any key to continue.."), 2) << c.file;
    for (const auto& e : fs::directory_iterator(f.dir.path() / "WORK1")) ADD_FAILURE() << "left behind: " << e.path();
  }
}

// An archive on a disc image whose member only the external decoder
// unpacks, too large to copy out for it: refused on the caller's screen and
// in ERROR.LOG, and nothing is copied. (On a directory drive the decoder
// reads it in place, whatever its size.)
TEST_F(ViewerTest, AnArchiveOnAnImageTooLargeToCopyForTheDecoderIsRefusedWithALine) {
  const fs::path tree = f.dir.path() / "TREE";
  fs::create_directories(tree);
  const std::string zip = test::legacyZip({{"GUIDE.DOC", "text\r\n", test::ZipMethod::shrink}});
  {
    const fs::path huge = tree / "HUGE.ZIP";
    f.dir.write("TREE/HUGE.ZIP", "");
    fs::resize_file(huge, kMaxDecoderCopyBytes);  // a program in front of the archive, as it were
    std::FILE* out = std::fopen(huge.c_str(), "ab");
    ASSERT_NE(out, nullptr);
    std::fwrite(zip.data(), 1, zip.size(), out);
    std::fclose(out);
  }
  std::string why;
  ASSERT_TRUE(test::makeIso(tree, f.dir.path() / "disc.iso", test::IsoKind::level1, &why)) << why;
  fs::remove_all(tree);
  fs::create_directories(f.dir.path() / "dosdevices");
  fs::create_symlink(f.dir.path() / "disc.iso", f.dir.path() / "dosdevices" / "e:");
  f.script.remote("R").remote("GUIDE.DOC\r").remote("D").remote("GUIDE.DOC\r").remote("M");
  view("E:\\HUGE.ZIP");
  std::string sent = f.takeSent();
  EXPECT_NE(sent.find("Shrunk"), std::string::npos);
  EXPECT_EQ(count(sent, "That archive is too large to unpack here."), 2) << sent;
  EXPECT_EQ(sent.find("File Name = KESTA"), std::string::npos);
  std::string log = f.dir.read("HOME/ERROR.LOG");
  EXPECT_EQ(count(log, "Archive E:\\HUGE.ZIP is too large to unpack a member from: " +
                           std::to_string(kMaxDecoderCopyBytes + zip.size()) + " bytes, at most 67108864 "),
            2)
      << log;
  for (const auto& e : fs::directory_iterator(f.dir.path() / "WORK1")) ADD_FAILURE() << "left behind: " << e.path();
}

TEST_F(ViewerTest, MissingDecoderIsLoggedOnceAndTheListingStays) {
  f.door->viewer.decoder.program = "kestamor-no-such-decoder";
  f.dir.write("OLD.ZIP", test::legacyZip({{"GUIDE.DOC", "text\r\n", test::ZipMethod::shrink}}));
  for (int call = 0; call < 2; ++call) {
    f.script.remote("R").remote("GUIDE.DOC\r").remote(" ").remote("D").remote("GUIDE.DOC\r").remote("M");
    view(f.dir.str() + "/OLD.ZIP");
    std::string sent = f.takeSent();
    EXPECT_NE(sent.find("Shrunk"), std::string::npos);
    EXPECT_EQ(sent.find("File Name = KESTA"), std::string::npos);  // nothing to send
  }
  std::string log = f.dir.read("HOME/ERROR.LOG");
  EXPECT_EQ(count(log, "kestamor-no-such-decoder is not installed"), 1) << log;
  for (const auto& e : fs::directory_iterator(f.dir.path() / "WORK1")) ADD_FAILURE() << "left behind: " << e.path();
}

// A member whose name ends in blanks is written as the door names it later,
// so reading it and downloading it leave nothing in the work directory.
TEST_F(ViewerTest, MembersWithTrailingBlanksLeaveNothingBehind) {
  // The names are typed without their trailing blanks, and the second also without its folder, yet
  // both have to match.
  std::string zip = makeZip("BLANKS.ZIP", {{"TRAIL.TXT ", "trailing member\r\n"}, {"DOCS/TWO.TXT   ", "two\r\n"}});
  f.script.remote("R").remote("TRAIL.TXT\r").remote(" ");
  f.script.remote("D").remote("TRAIL.TXT\r").remote("M");
  f.script.remote("D").remote("TWO.TXT\r").remote("M").remote("M");
  view(zip);
  std::string sent = f.takeSent();
  EXPECT_NE(sent.find("trailing member"), std::string::npos);
  EXPECT_EQ(count(sent, "File Name = KESTA"), 2);
  for (const auto& e : fs::directory_iterator(f.dir.path() / "WORK1")) ADD_FAILURE() << "left behind: " << e.path();
}

// Names reach the caller as the archive holds them: code page 437 bytes.
TEST_F(ViewerTest, ListingSendsTheArchivesOwnNameBytes) {
  std::string zip = makeZip("CP437.ZIP", {{"CAF\x9B.TXT", "cafe member\r\n"}});
  f.script.remote("R").remote("CAF\x9B.TXT\r").remote(" ").remote("M");
  view(zip);
  std::string sent = f.takeSent();
  EXPECT_NE(sent.find("   CAF\x9B.TXT"), std::string::npos);
  // Byte 9B is the cent sign in code page 437, and C2 A2 is the same sign in UTF-8; finding that
  // pair would mean the name had been converted.
  EXPECT_EQ(sent.find("\xC2\xA2"), std::string::npos);
  EXPECT_NE(sent.find("cafe member"), std::string::npos);
}

// Archives on a disc image are read where they lie: nothing of the archive
// is copied into the work directory while it is listed, read or downloaded
// from (only the member asked for is unpacked there, and goes again).
struct ImageKind {
  // Becomes the suffix of the test's name, where GoogleTest accepts only letters, digits and
  // underscores.
  const char* name;
  test::IsoKind iso;
  bool raw;  // wrapped in 2352-byte sectors behind a .cue sheet
};

class ImageViewerTest : public ViewerTest, public ::testing::WithParamInterface<ImageKind> {
 protected:
  void SetUp() override {
    fs::path tree = f.dir.path() / "TREE";
    fs::create_directories(tree / "DOCS");
    std::string zip = makeZip("TREE/DOCS/DOCS.ZIP", {{"README.TXT", numberedLines(30)}, {"NOTES.TXT", "notes\r\n"}});
    f.dir.write("TREE/DOCS/OLD.LZH", test::lzhArchive({{"GUIDE.DOC", numberedLines(5)}}));
    f.dir.write("TREE/DOCS/SHRUNK.ZIP", test::legacyZip({{"GUIDE.DOC", numberedLines(5), test::ZipMethod::shrink}}));
    std::string why;
    // The path served as the drive is the plain image unless the raw kind replaces it with the cue
    // sheet.
    fs::path iso = f.dir.path() / "disc.iso", served = iso;
    ASSERT_TRUE(test::makeIso(tree, iso, GetParam().iso, &why)) << why;
    if (GetParam().raw) {
      served = f.dir.path() / "disc.cue";
      ASSERT_TRUE(test::makeCueBin(iso, served, f.dir.path() / "disc.bin", &why)) << why;
    }
    // With the source tree gone, the archives exist only inside the image, so a passing test must
    // have read them from there.
    fs::remove_all(tree);
    fs::create_directories(f.dir.path() / "dosdevices");
    // This link makes the image drive E:, which the archive paths in the test begin with.
    fs::create_symlink(served, f.dir.path() / "dosdevices" / "e:");
    // Needed before the first prompt, because the directory is inspected there and iterating over
    // a missing one throws.
    fs::create_directories(work());
  }
  fs::path work() const { return f.dir.path() / "WORK1"; }
  // What the work directory holds now, by name.
  std::vector<std::string> inWork() const {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(work())) names.push_back(e.path().filename().string());
    return names;
  }
};

TEST_P(ImageViewerTest, ListsReadsAndSendsMembersWithNoCopyOfTheArchive) {
  using Names = std::vector<std::string>;
  struct Case {
    const char* archive;
    const char* member;
    const char* lastLine;
    int pages;  // of 22 lines
  } cases[] = {
      {"E:\\DOCS\\DOCS.ZIP", "README.TXT", "line 30", 2},
      {"E:\\DOCS\\OLD.LZH", "GUIDE.DOC", "line 5", 1},
      {"E:\\DOCS\\SHRUNK.ZIP", "GUIDE.DOC", "line 5", 1},  // through the external decoder
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    std::vector<Names> seen;  // the work directory at each prompt
    auto look = [&] { seen.push_back(inWork()); };
    std::string member = c.member;
    f.script.call(look).remote("R").remote(member + "\r");
    for (int page = 0; page < c.pages; ++page) f.script.remote(" ");
    f.script.call(look).remote("D").remote(member + "\r").call(look).remote("M");
    f.script.call(look).remote("M");
    view(c.archive);
    std::string sent = f.takeSent();
    EXPECT_NE(sent.find(" Length  Method"), std::string::npos);
    EXPECT_NE(sent.find(member), std::string::npos);
    EXPECT_NE(sent.find(c.lastLine), std::string::npos);
    EXPECT_NE(sent.find("File Name = KESTA"), std::string::npos);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], Names{});  // listed: nothing in the work directory
    EXPECT_EQ(seen[1], Names{});  // read: the member went again
    // Downloading: the member and its own archive, noted as the door's, nothing else.
    Names sending = seen[2], want = {"KESTA" + std::to_string(f.door->viewer.memberArchiveCount) + ".ZIP", member,
                                     ".kestamor-work"};
    std::sort(sending.begin(), sending.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(sending, want);
    EXPECT_EQ(seen[3], Names{});
  }
  EXPECT_EQ(f.dir.read("HOME/ERROR.LOG"), "");
}

INSTANTIATE_TEST_SUITE_P(Kinds, ImageViewerTest,
                         ::testing::Values(ImageKind{"level1", test::IsoKind::level1, false},
                                           ImageKind{"level3", test::IsoKind::level3, false},
                                           ImageKind{"cuebin", test::IsoKind::level1, true}),
                         [](const ::testing::TestParamInfo<ImageKind>& param) { return std::string(param.param.name); });

TEST(ViewerHelpersTest, BinaryNamesAndLastWords) {
  for (const char* name : {"GAME.EXE", "A.ZIP", "PIC.GIF", "DOC.WRI", "X.JPG"}) EXPECT_TRUE(isBinaryName(name)) << name;
  // The check is case-sensitive, so a lower-case name has to be converted to upper case before it
  // is asked about. "EX" and the empty name cover names shorter than an extension.
  for (const char* name : {"README.TXT", "game.exe", "EX", ""}) EXPECT_FALSE(isBinaryName(name)) << name;
  EXPECT_EQ(lastWord("   README.TXT"), "README.TXT");
  EXPECT_EQ(lastWord("NOBLANKS"), "NOBLANKS");
  // A trailing blank yields an empty word, so a member name ending in blanks cannot be recovered
  // from a listing line this way.
  EXPECT_EQ(lastWord("ENDS "), "");
}

}  // namespace
}  // namespace kestamor
