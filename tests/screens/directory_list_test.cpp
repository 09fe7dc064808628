/*
 * Checks the directory list screen from the outside, through the bytes the caller receives and the
 * rows of the local screen. A test writes description files for a CD, queues keys, and enters the
 * browse loop at Entry::loadDirectoryList. The loop runs until it comes back with
 * Entry::menuEntry, so keys must be queued before it starts and must include a way out, unless the
 * list is missing. State that has to be seen midway is sampled by callbacks queued between the
 * keys.
 */
#include "screens/directory_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "library_fixture.h"

namespace kestamor {
namespace {

using test::cdLine;
using test::countOf;
using test::crlfLines;
using test::Library;

// The two \xB1 bytes mark the two-digit entry field. 26 characters come before them, so the field
// starts at column 27, which is where kPromptRemote leaves the cursor.
const std::string kPrompt = "  Enter directory number: \xB1\xB1 [Enter]    [D]ownload  [S]creen  [M]enu  [F]ind";
// Row 22 is blanked as well as row 23 being rewritten, because the list sent to the caller runs
// one row further than the local one and may have text there.
const std::string kPromptRemote =
    "\x1b[22;1f" + std::string(78, ' ') + "\x1b[23;1f\x1b[1;37m" + kPrompt + "\x1b[23;27f";
// The literal is split before F because F is a hex digit: "\x1bF" would be read as one escape
// instead of ESC followed by F.
const std::string kListStart = "\x1bJ\x1b" "F\x1b[2J\x1b[1B\x1b[1;1f\x1b[0;32m";

// Builds list lines that carry their own number at both ends, so numbered(2) gives "1 Directory 1"
// and "2 Directory 2" and a shifted row shows up in a comparison.
std::vector<std::string> numbered(int n, const std::string& stem = "Directory ") {
  std::vector<std::string> out;
  for (int i = 1; i <= n; ++i) out.push_back(std::to_string(i) + " " + stem + std::to_string(i));
  return out;
}

// A library with CD 1 selected (its description directory C:\HOME\DESC1).
struct OneCd : Library {
  // Sets the browse state by hand because the tests start at the directory list and not at the
  // menu. No list file is written here; a test that adds none gets the missing-list path.
  explicit OneCd(bool remote = true) : Library(remote) {
    addCd(1, cdLine("Test disc", '0', "0"));
    door->browse.descDir = "C:\\HOME\\DESC1";
    door->browse.cdNumber = 1;
  }
  // Runs the directory list with the caller's keys; it must end at the menu.
  std::string run(const std::string& keys) {
    // Keys have to go in on the side the call is read from: the local keyboard for a local call,
    // the line for a remote one.
    if (door->call.local) {
      script.localKeys(keys);
    } else {
      script.remote(keys);
    }
    EXPECT_EQ(browseFrom(Entry::loadDirectoryList), Entry::menuEntry);
    return takeSent();
  }
};

TEST(DirectoryListTest, RemoteScreenIsThePromptTheListAnd22LineEnds) {
  struct Case {
    int lines;
    int localShown;
  };
  // The counts sit around the limits: 3 fits everywhere, 22 is one more than the 21 local rows, 30
  // is more than the 26 lines read, and 0 is an empty file.
  for (Case c : {Case{3, 3}, Case{30, 21}, Case{0, 0}, Case{22, 21}}) {
    SCOPED_TRACE(c.lines);
    OneCd lib;
    std::vector<std::string> lines = numbered(c.lines);
    lib.writeDesc(1, "DIR", crlfLines(lines));
    const std::string sent = lib.run("M");

    std::string body;
    for (int k = 1; k <= 22; ++k) body += (k <= c.lines ? lines[static_cast<std::size_t>(k - 1)] : "") + "\r\n";
    EXPECT_EQ(sent, kPromptRemote + kListStart + body + kPromptRemote + "\x1b[1;37m\x1b[23;27f");
    for (int r = 1; r <= 21; ++r) {
      std::string want = r <= c.localShown ? lines[static_cast<std::size_t>(r - 1)] : "";
      want.resize(80, ' ');
      EXPECT_EQ(lib.row(r), want) << "row " << r;
    }
    EXPECT_EQ(lib.row(23).substr(0, 76), kPrompt);
    // Only 26 lines are ever read.
    EXPECT_EQ(lib.door->browse.dirListLines[26], c.lines >= 26 ? lines[25] : "");
  }
}

TEST(DirectoryListTest, DiskBbsWhenThereIsNoDir) {
  OneCd lib;
  lib.writeDesc(1, "DISK.BBS", "1 From DISK.BBS\r\n");
  lib.run("M");
  EXPECT_EQ(lib.row(1).substr(0, 16), "1 From DISK.BBS ");
  // DIR wins when both are there.
  lib.writeDesc(1, "DIR", "1 From DIR\r\n");
  // Running again on the same fixture also shows that the list is read anew on entry, not kept
  // from the first run.
  lib.run("M");
  EXPECT_EQ(lib.row(1).substr(0, 11), "1 From DIR ");
}

TEST(DirectoryListTest, ColourListOnlyForAColourCallerAndNeverLocally) {
  struct Case {
    const char* what;
    bool remote, ansi, hasClr;
    bool colourSent;
  };
  const Case cases[] = {
      {"colour caller with DISK.CLR", true, true, true, true},
      {"plain caller with DISK.CLR", true, false, true, false},
      {"colour caller without DISK.CLR", true, true, false, false},
      {"local call with DISK.CLR", false, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OneCd lib(c.remote);
    lib.door->call.ansiColour = c.ansi;
    lib.writeDesc(1, "DIR", "1 Plain\r\n");
    // DISK.CLR is made of 128-byte records without line ends. One record is padded with blanks and
    // one with NULs, and both must reach the caller with their padding untouched.
    std::string rec1 = "\x1b[1;31m1 Red";
    rec1.resize(128, ' ');
    std::string rec2 = "\x1b[1;32m2 Green";
    rec2.resize(128, '\0');
    if (c.hasClr) lib.writeDesc(1, "DISK.CLR", rec1 + rec2);
    const std::string sent = lib.run("M");
    EXPECT_EQ(lib.door->browse.colourList, c.colourSent);
    if (!c.remote) {
      EXPECT_EQ(sent, "");
    } else if (c.colourSent) {
      // The last line end belongs to the empty third line, which shows that nothing follows the
      // two records.
      EXPECT_NE(sent.find(kListStart + rec1 + "\r\n" + rec2 + "\r\n" + "\r\n"), std::string::npos);
      EXPECT_EQ(sent.find("1 Plain"), std::string::npos);
    } else {
      EXPECT_NE(sent.find(kListStart + "1 Plain\r\n\r\n"), std::string::npos);
    }
    // The local screen always shows the plain list.
    EXPECT_EQ(lib.row(1).substr(0, 8), "1 Plain ");
  }
}

TEST(DirectoryListTest, ColourListOfOddLengthAndMoreThan26Records) {
  OneCd lib;
  lib.door->call.ansiColour = true;
  lib.writeDesc(1, "DIR", "1 Plain\r\n");
  std::string clr;
  for (int k = 0; k < 2; ++k) clr += std::string(128, static_cast<char>('a' + k));
  // The file is 2 * 128 + 64 = 320 bytes. The last 64 bytes count as a third record and are sent
  // as they are, without padding to 128.
  clr += std::string(64, 'c');  // a short last record
  lib.writeDesc(1, "DISK.CLR", clr);
  std::string sent = lib.run("M");
  EXPECT_NE(sent.find(std::string(128, 'b') + "\r\n" + std::string(64, 'c') + "\r\n\r\n"), std::string::npos);
  // Three records and 19 empty lines make 22 line ends; the prompt that follows adds none.
  EXPECT_EQ(countOf(sent.substr(sent.find(kListStart)), "\r\n"), 22);

  std::string many;
  // Record k is filled with the k-th character from 'A', so record 22 is V, record 23 is W and
  // record 26, the last one kept, is Z.
  for (int k = 0; k < 30; ++k) many += std::string(128, static_cast<char>('A' + k));
  lib.writeDesc(1, "DISK.CLR", many);
  sent = lib.run("M");
  EXPECT_EQ(lib.door->browse.dirListRecords[26], std::string(128, 'Z'));
  EXPECT_NE(sent.find(std::string(128, 'V') + "\r\n"), std::string::npos);   // record 22 is sent
  EXPECT_EQ(sent.find(std::string(128, 'W')), std::string::npos);           // record 23 is not
}

TEST(DirectoryListTest, PlainCallerAfterAColourCd) {
  OneCd lib;
  lib.door->call.ansiColour = true;
  lib.addCd(2, cdLine("Plain disc", '0', "0"));
  lib.writeDesc(1, "DIR", "1 First\r\n");
  lib.writeDesc(1, "DISK.CLR", std::string(128, 'x'));
  lib.writeDesc(2, "DIR", "1 Second\r\n");
  lib.run("M");
  EXPECT_TRUE(lib.door->browse.colourList);
  // Only descDir changes and cdNumber stays 1, so getting the second list shows that the files are
  // found through descDir. colourList must fall back to false, or the caller would get the first
  // CD's records again.
  lib.door->browse.descDir = "C:\\HOME\\DESC2";
  const std::string sent = lib.run("M");
  EXPECT_FALSE(lib.door->browse.colourList);
  EXPECT_NE(sent.find(kListStart + "1 Second\r\n"), std::string::npos);
}

TEST(DirectoryListTest, MissingListIsLoggedAndTheCallerGoesBackToTheMenu) {
  OneCd lib;
  const std::int64_t before = lib.clock.monotonicMs();
  // No keys are queued: the screen shows its message and returns without asking for anything.
  EXPECT_EQ(lib.browseFrom(Entry::loadDirectoryList), Entry::menuEntry);
  const std::string text = "Sorry! The directory file seems to be missing! Please select another CD.";
  EXPECT_EQ(lib.takeSent(), "\x1b[23;1f" + std::string(78, ' ') + "\x1b[23;1f\x1b[1;37m" + text);
  EXPECT_EQ(lib.row(23).substr(0, text.size()), text);
  // The message stays up for five seconds, measured on the fixture's clock.
  EXPECT_EQ(lib.clock.monotonicMs() - before, 5000);
  // Both names the door looked for, and what writes them.
  EXPECT_TRUE(lib.logged(
      "Files C:\\HOME\\DESC1\\DIR and C:\\HOME\\DESC1\\DISK.BBS are missing (kestamor-catalog build 1 writes them)"));
}

TEST(DirectoryListTest, DirThatIsADirectoryCountsAsMissing) {
  OneCd lib;
  std::filesystem::create_directories(lib.dir.path() / "HOME/DESC1/DIR");
  lib.writeDesc(1, "DISK.BBS", "1 From DISK.BBS\r\n");
  lib.run("M");
  EXPECT_EQ(lib.row(1).substr(0, 15), "1 From DISK.BBS");

  OneCd both;
  std::filesystem::create_directories(both.dir.path() / "HOME/DESC1/DIR");
  std::filesystem::create_directories(both.dir.path() / "HOME/DESC1/DISK.BBS");
  EXPECT_EQ(both.browseFrom(Entry::loadDirectoryList), Entry::menuEntry);
  EXPECT_TRUE(both.logged(
      "Files C:\\HOME\\DESC1\\DIR and C:\\HOME\\DESC1\\DISK.BBS are missing (kestamor-catalog build 1 writes them)"));
}

TEST(DirectoryListTest, UnreadableDirIsTrappedAndShowsAnEmptyList) {
  // Permission bits do not stop root, so the open would succeed and there would be no error to
  // trap.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  OneCd lib;
  lib.writeDesc(1, "DIR", "1 Secret\r\n");
  ::chmod((lib.dir.path() / "HOME/DESC1/DIR").c_str(), 0);
  // The file exists, so this is not the missing-list path: the error is counted and logged, an
  // empty list is drawn, and the prompt still waits for the M.
  const std::string sent = lib.run("M");
  std::string empty22;
  for (int k = 0; k < 22; ++k) empty22 += "\r\n";
  EXPECT_NE(sent.find(kListStart + empty22), std::string::npos);
  EXPECT_EQ(lib.row(1), std::string(80, ' '));
  EXPECT_EQ(lib.door->call.errorCount, 1);
  EXPECT_TRUE(lib.logged("Unknown error 70"));
  EXPECT_TRUE(lib.logged("DIR: Permission denied"));
}

TEST(DirectoryListTest, OddBytesAndLongLinesGiveADefinedScreen) {
  OneCd lib;
  // The explicit length 9 keeps the bytes after the NUL, where a plain literal would end.
  std::string odd = std::string("1 \0\x01\x07 ctl", 9) + " \xB1\xC4\xDB";
  std::string longLine(100000, 'L');
  // CR-only line ends, a line of 100,000 characters, a NUL and control bytes.
  lib.writeDesc(1, "DIR", odd + "\r" + longLine + "\r" + "3 Third");
  const std::string sent = lib.run("M");
  EXPECT_EQ(lib.row(1).substr(0, odd.size()), odd);
  EXPECT_EQ(lib.row(2), std::string(80, 'L'));  // clipped to its row
  EXPECT_EQ(lib.row(3).substr(0, 8), "3 Third ");
  EXPECT_EQ(lib.row(24), std::string(80, ' '));  // the status bar rows stay clear
  // The caller gets the line as read (the reader keeps 32767 bytes of it).
  EXPECT_NE(sent.find(std::string(32767, 'L') + "\r\n3 Third\r\n"), std::string::npos);
}

TEST(DirectoryListTest, DirectoryFieldAndKeys) {
  OneCd lib;
  lib.writeDesc(1, "DIR", "1 One\r\n12 Twelve\r\n");
  lib.writeDesc(1, "DIR12", "TWELVE.ZIP 1 01-01-95 x\r\n");
  std::string field;
  std::string dirAtEnter;
  // The field holds two digits, so the 3 is dropped and "12" remains. ENTER then opens DIR12; the
  // first M leaves that file list and the second leaves the directory list.
  lib.script.remote("123").call([&] { field = lib.door->term.entryField; }).remote("\r")
      .call([&] { dirAtEnter = lib.door->browse.dirNumber; }).remote("MM");
  EXPECT_EQ(lib.browseFrom(Entry::loadDirectoryList), Entry::menuEntry);
  EXPECT_EQ(field, "12");
  EXPECT_EQ(dirAtEnter, "12");
}

TEST(DirectoryListTest, BackspaceEnterOnEmptyAndIgnoredKeys) {
  // The caller's terminal may send DEL for its Backspace key.
  for (const char* erase : {"\x08", "\x7f"}) {
    SCOPED_TRACE(static_cast<int>(erase[0]));
    OneCd lib;
    lib.writeDesc(1, "DIR", "1 One\r\n");
    std::string afterBackspace = "unset";
    std::string sentAfterIdle;
    // One erase key empties the whole field, not just the 5. Taking the sent bytes here means that
    // sentAfterIdle covers only what the ignored keys cause.
    lib.script.remote("45").remote(erase).call([&] {
      afterBackspace = lib.door->term.entryField;
      lib.takeSent();
    }).remote("\rxZ!").call([&] { sentAfterIdle = lib.takeSent(); }).remote("q");
    EXPECT_EQ(lib.browseFrom(Entry::loadDirectoryList), Entry::menuEntry);
    EXPECT_EQ(afterBackspace, "");
    EXPECT_EQ(sentAfterIdle, "");  // ENTER on an empty field and other keys do nothing
  }
}

TEST(DirectoryListTest, LeavingKeysAndRedraw) {
  struct Case {
    std::string keys;
    int listsDrawn;
  };
  // "D" opens the download window ("M" leaves it), then the CD menu follows.
  for (const Case& c : {Case{"\x1b", 1}, Case{"Q", 1}, Case{"m", 1}, Case{"S" "M", 2}, Case{"sss" "M", 4},
                        Case{"DM", 1}, Case{"dM", 1}}) {
    SCOPED_TRACE(c.keys);
    OneCd lib;
    lib.writeDesc(1, "DIR", "1 One\r\n");
    const std::string sent = lib.run(c.keys);
    EXPECT_EQ(countOf(sent, kListStart), c.listsDrawn);
  }
}

TEST(DirectoryListTest, LocalModeSendsNothingAndReadsLocalKeys) {
  OneCd lib(false);
  lib.writeDesc(1, "DIR", "1 One\r\n");
  lib.script.localKeys("12").local("\x08").local("M");
  EXPECT_EQ(lib.browseFrom(Entry::loadDirectoryList), Entry::menuEntry);
  // Although the screen was drawn and keys were handled, nothing may be written to the line in a
  // local call.
  EXPECT_EQ(lib.line->sent, "");
  EXPECT_EQ(lib.row(1).substr(0, 5), "1 One");
}

}  // namespace
}  // namespace kestamor
