// Old archives on a real call: the door on a pty with the sample start
// directory and, on its first disc, a ZIP of Shrink and Implode members and
// an LZH archive. The caller views them, reads members and downloads one
// member of each with lrzsz's rb.
#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "scenario/e2e_caller.h"
#include "scenario/pty_call_test.h"
#include "support/door_fixture.h"
#include "support/legacy_lzh.h"
#include "support/legacy_zip.h"
#include "support/sample_start.h"

namespace kestamor {
namespace {

namespace fs = std::filesystem;
using test::PtyCaller;
using test::ZipMethod;

const fs::path kSource = KESTAMOR_SOURCE_DIR;

std::string numbered(const std::string& what, int n) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += what + " line " + std::to_string(i) + "\r\n";
  return s;
}

// The bytes of the one member of a ZIP archive.
std::string onlyMember(const fs::path& zipPath) {
  int err = 0;
  zip_t* z = zip_open(zipPath.c_str(), ZIP_RDONLY, &err);
  if (z == nullptr || zip_get_num_entries(z, 0) != 1) return "(not one member)";
  zip_stat_t st;
  zip_stat_index(z, 0, 0, &st);
  std::string out(st.size, '\0');
  zip_file_t* f = zip_fopen_index(z, 0, 0);
  zip_int64_t got = f ? zip_fread(f, out.data(), out.size()) : -1;
  if (f) zip_fclose(f);
  zip_discard(z);
  return got == static_cast<zip_int64_t>(out.size()) ? out : "(unreadable)";
}

class EndToEndArchives : public test::PtyCallTest {
 protected:
  void SetUp() override {
    prepareStart();
    const fs::path disc = start / "CDS" / "DISC1" / "001A";
    test::TempDir scratch;
    std::ofstream(disc / "OLDGAME.ZIP", std::ios::binary)
        << test::legacyZip({{"README.DOC", readme, ZipMethod::shrink}, {"GUIDE.DOC", guide, ZipMethod::implode}});
    std::ofstream(disc / "OLDTEXT.LZH", std::ios::binary) << test::lzhArchive({{"STORY.TXT", story}});
    // Letters E and F of the first page, after the four sample files.
    std::ofstream(start / "HOME" / "DESC1" / "DIR1", std::ios::binary | std::ios::app)
        << "OLDGAME.ZIP      2000  06-15-93  A game of 1993 (Shrink and Implode)\r\n"
        << "OLDTEXT.LZH      1000  06-15-93  A story packed with LHA\r\n";
    caller.startDoor(KESTAMOR_BINARY, {"1"}, start, dir.path() / "door-output.txt");
  }

  // [V]iew of the page's letter: the archive's listing and its prompt.
  void view(const char* letter, std::string_view member) {
    type("V", "Enter File Letter: ");
    type(letter, std::string("Enter File Letter: ") + letter);
    caller.send("\r");
    expect(member);
    expect("[Enter]=Continue   [R]ead file   Redis[P]lay   [D]ownload   [M]enu");
  }

  // [R]ead a member: its text on pages of 22 lines, back to the listing.
  void read(std::string_view name, const std::vector<std::string>& lastLineOfEachPage) {
    type("R", "Enter file to view:");
    caller.send(name);
    caller.send("\r");
    for (const std::string& line : lastLineOfEachPage) {
      expect(line);
      expect("Press any key to continue..");
      caller.send(" ");
    }
    expect("[Enter]=Continue   [R]ead file");
  }

  // [D]ownload a member with YModem batch; rb receives it.
  void download(std::string_view name, std::string_view archiveName) {
    type("D", "Enter file to download:");
    caller.send(name);
    caller.send("\r");
    expect(std::string("File Name = ") + std::string(archiveName));
    type("D", "[Z]modem batch");
    type("Y", "Auto Log Off (y/n)");
    type("N", "Ready to Transmit!  ");
    expect("\x1b[0;35m\x1b[20;18f\x1b[1;37m");
    if (HasFatalFailure()) return;
    int rb = caller.runReceiver({"rb", "-y", "-u", "-vv"}, received, dir.path() / "receiver.txt");
    ASSERT_EQ(rb, 0) << test::readWholeFile(dir.path() / "receiver.txt") << caller.transcriptTail();
    expect("[Enter]=Continue   [R]ead file", 60000);
  }

  void leaveAndQuit() {
    type("M", "[Enter=Continue]");
    type("M", "[F]ind");
    expect("\x1b[23;27f");
    type("M", "\x1b[21;23f\x1b[1;37m");
    if (HasFatalFailure()) return;
    caller.send("Q");
    EXPECT_EQ(caller.waitForDoorExit(), 0) << caller.transcriptTail();
  }

  const std::string readme = numbered("readme", 12);
  const std::string guide = numbered("guide", 30);
  const std::string story = numbered("story", 8);
};

TEST_F(EndToEndArchives, ShrinkAndImplodeMembersReadAndImplodeDownloaded) {
  openFirstFilePage();
  view("E", "README.DOC");
  read("README.DOC", {"readme line 12"});
  read("guide.doc", {"guide line 22", "guide line 30"});
  download("GUIDE.DOC", "KESTA1.ZIP");
  leaveAndQuit();
  if (HasFatalFailure()) return;
  EXPECT_EQ(onlyMember(received / "KESTA1.ZIP"), guide);
  for (const auto& e : fs::directory_iterator(start / "HOME" / "WORK1")) ADD_FAILURE() << "left: " << e.path();
  EXPECT_EQ(test::readWholeFile(start / "HOME" / "ERROR.LOG"), "");
}

TEST_F(EndToEndArchives, LzhMemberReadAndDownloaded) {
  openFirstFilePage();
  view("F", "STORY.TXT");
  read("STORY.TXT", {"story line 8"});
  download("STORY.TXT", "KESTA1.ZIP");
  leaveAndQuit();
  if (HasFatalFailure()) return;
  EXPECT_EQ(onlyMember(received / "KESTA1.ZIP"), story);
  for (const auto& e : fs::directory_iterator(start / "HOME" / "WORK1")) ADD_FAILURE() << "left: " << e.path();
}

}  // namespace
}  // namespace kestamor
