/*
 * Checks the paged file list of one directory and the file letter prompt that its actions use.
 * Most tests write a DIR5 file, queue the keys and call openDirectory, which shows pages and
 * handles keys until the caller leaves; its result tells where the browse loop goes next. What a
 * page looked like is sampled by callbacks queued between the keys, since later keys change the
 * screen and the page state. The prompt tests skip the list and set only the file count.
 */
#include "screens/file_pages.h"

#include <gtest/gtest.h>

#include "library_fixture.h"
#include "platform/console/key_decoder.h"

namespace kestamor {
namespace {

using test::cdLine;
using test::continuation;
using test::countOf;
using test::crlfLines;
using test::fileLine;
using test::Library;

const std::string kActionLine = "[T]ag File   [V]iew File   [M]enu   [D]ownload   [Enter=Continue]";
const std::string kRequestLine = "[R]equest File     [M]enu    [Enter]=Continue]";
// Unlike the directory list's clearing string, each sequence but the last is followed by a line
// end. The final one homes the cursor, which undoes the movement those line ends cause.
const std::string kPageClear = "\x1bJ\r\n\x1b" "F\r\n\x1b[2J\r\n\x1b[1;1f";

// The cursor is placed twice because writing the 78 blanks moves it away from column 1.
std::string remoteRow23(const std::string& text) {
  return "\x1b[23;1f" + std::string(78, ' ') + "\x1b[23;1f\x1b[1;37m" + text;
}

std::string fileName(int i) {
  std::string digits = std::to_string(i);
  // Pads to four digits so that a name fills the 12-character name field: 23 gives FILE0023.ZIP.
  // The min keeps the unsigned subtraction from wrapping for numbers of five digits or more.
  return "FILE" + std::string(4 - std::min<std::size_t>(4, digits.size()), '0') + digits + ".ZIP";
}

// n file lines FILE0001.ZIP, FILE0002.ZIP, ...
std::vector<std::string> files(int n, int from = 1) {
  std::vector<std::string> out;
  for (int i = from; i < from + n; ++i) {
    // Sizes follow the number as well: file 3 has size 300.
    out.push_back(fileLine(fileName(i), std::to_string(i * 100), "01-02-95", "File number " + std::to_string(i)));
  }
  return out;
}

// CD 1 (on line, path E:\) or CD 2 (off line) with directory 5's file list.
struct Pages : Library {
  explicit Pages(bool remote = true, bool offLine = false) : Library(remote) {
    addCd(1, cdLine("On line", '0', "0"));
    addCd(2, cdLine("Off line", '1', "0"));
    // The CD number, its description directory and the off-line flag must agree, because list()
    // writes by cdNumber while descDir tells the door where to look.
    const int cd = offLine ? 2 : 1;
    door->browse.cdNumber = static_cast<std::int16_t>(cd);
    door->browse.descDir = "C:\\HOME\\DESC" + std::to_string(cd);
    door->browse.offLine = offLine;
  }
  // The file is always DIR5, so tests that use it have to open directory "5".
  void list(const std::string& bytes) { writeDesc(door->browse.cdNumber, "DIR5", bytes); }
  void keys(const std::string& k) {
    if (door->call.local) {
      script.localKeys(k);
    } else {
      script.remote(k);
    }
  }
  // Opens directory 5 and answers with keys; the list must end normally.
  Entry open(const std::string& k) {
    keys(k);
    // An empty result means the file list was missing. It becomes Entry::count, which no test
    // expects, so the comparison in the test fails instead of an empty optional being read.
    return openDirectory(*door, "5").value_or(Entry::count);
  }
  // Name field shown on local row r (after the letter and a blank).
  std::string nameOnRow(int r) const { return row(r).substr(2, 12); }
};

TEST(FilePagesTest, ExactRemoteStringsOfAFileAndAContinuationLine) {
  const std::string line = fileLine("GAME.ZIP", "123456", "01-02-95", "A fine game");
  // The name takes the first 12 characters, the size the next 9 ("  123456 "), and the date starts
  // at offset 22. The output puts a blank after the name and none between size and date, so on the
  // screen the size starts at column 16, the date at 25 and the description at 34.
  const std::string display = "GAME.ZIP      123456  01-02-95 A fine game";
  EXPECT_EQ(remoteFileLine(3, 'C', display),
            "\x1b[3;1f\x1b[1;37mC \x1b[1;33mGAME.ZIP     \x1b[0;33m  123456 \x1b[0;36m01-02-95 "
            "\x1b[1;32mA fine game\r\n");
  // A continuation line has no letter and no line end, and it starts at column 1 with its own 32
  // blanks.
  EXPECT_EQ(remoteContinuationLine(12, std::string(32, ' ') + " more"),
            "\x1b[12;1f\x1b[0;32m" + std::string(32, ' ') + " more");

  // And as the page sends them.
  Pages p;
  p.list(crlfLines({line, continuation("second line")}));
  EXPECT_EQ(p.open("M"), Entry::loadDirectoryList);
  const std::string sent = p.takeSent();
  // The order matters: the screen is cleared, row 23 is drawn, then the lines, and at the end the
  // cursor is parked on row 23, column 2, to wait for a key.
  EXPECT_EQ(sent, kPageClear + remoteRow23(kActionLine) +
                      "\x1b[1;1f\x1b[1;37mA \x1b[1;33mGAME.ZIP     \x1b[0;33m  123456 \x1b[0;36m01-02-95 "
                      "\x1b[1;32mA fine game\r\n" +
                      "\x1b[2;1f\x1b[0;32m" + std::string(32, ' ') + " second line" + "\x1b[23;2f");
  // Local: the five colours of a file line.
  const Terminal& t = p.door->term;
  EXPECT_EQ(p.row(1).substr(0, 45), "A GAME.ZIP       123456 01-02-95 A fine game ");
  // The mask keeps the foreground colour. PC attributes swap red and blue compared with ANSI
  // numbers, so the caller's 33 is 6 here and 36 is 3; bold adds 8, which makes the name 14.
  EXPECT_EQ(t.screen.at(1, 1).attr & 15, 15);
  EXPECT_EQ(t.screen.at(1, 3).attr & 15, 14);
  EXPECT_EQ(t.screen.at(1, 16).attr & 15, 6);
  EXPECT_EQ(t.screen.at(1, 25).attr & 15, 3);
  EXPECT_EQ(t.screen.at(1, 34).attr & 15, 10);
  EXPECT_EQ(t.screen.at(2, 34).attr & 15, 2);
  EXPECT_EQ(p.row(2).substr(32, 12), " second line");
  EXPECT_EQ(p.door->page.fileCount, 1);
  // Page entries count from 1, as the letters do (A is 1), and keep the padding of their columns.
  EXPECT_EQ(p.door->page.fileNames[1], "GAME.ZIP    ");
  EXPECT_EQ(p.door->page.fileSizes[1], "  123456 ");
}

TEST(FilePagesTest, MonochromePaletteOnlyChangesTheLocalColours) {
  Pages p;
  p.door->term.palette = {0, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 15};
  p.list(crlfLines(files(1)));
  p.open("M");
  EXPECT_EQ(p.door->term.screen.at(1, 3).attr & 15, 14);  // a plain number, not an entry
  // Colour 3 goes through the palette, where entry 3 is 7. The caller still gets the colour code
  // 36.
  EXPECT_EQ(p.door->term.screen.at(1, 25).attr & 15, 7);
  EXPECT_NE(p.takeSent().find("\x1b[0;36m01-02-95"), std::string::npos);
}

TEST(FilePagesTest, PagingByLength) {
  struct Case {
    int lines;
    std::vector<int> firstOfPage;  // file number on row 1 of each page
  };
  // A page holds 22 lines. 22 and 44 are exact fits that must not produce an empty extra page; 23
  // and 45 leave one line for the last page.
  for (const Case& c : {Case{10, {1}}, Case{22, {1}}, Case{23, {1, 23}}, Case{44, {1, 23}}, Case{45, {1, 23, 45}},
                        Case{0, {}}}) {
    SCOPED_TRACE(c.lines);
    Pages p;
    p.list(crlfLines(files(c.lines)));
    std::vector<std::string> rowOne;
    std::vector<int> counts;
    auto seePage = [&] {
      rowOne.push_back(p.nameOnRow(1));
      counts.push_back(p.door->page.fileCount);
    };
    // An empty list still shows one page and waits for a key, hence at least 1.
    const std::size_t pages = std::max<std::size_t>(c.firstOfPage.size(), 1);
    // Each page is sampled before its ENTER. The ENTER on the last page ends the list, so no other
    // leaving key is needed.
    for (std::size_t i = 0; i < pages; ++i) p.script.call(seePage).remote("\r");
    EXPECT_EQ(openDirectory(*p.door, "5"), Entry::loadDirectoryList);
    // An assertion, because the loop below indexes rowOne and counts by page.
    ASSERT_EQ(rowOne.size(), pages);
    for (std::size_t i = 0; i < c.firstOfPage.size(); ++i) {
      EXPECT_EQ(rowOne[i], fileName(c.firstOfPage[i]));
      // For 45 lines the last page starts at file 45, so the count is min(22, 45 - 45 + 1) = 1.
      const int expectCount = std::min(22, c.lines - c.firstOfPage[i] + 1);
      EXPECT_EQ(counts[i], expectCount);
    }
    if (c.lines == 0) {
      EXPECT_EQ(counts[0], 0);
    }
  }
}

TEST(FilePagesTest, BlankLinesAreNeitherShownNorCounted) {
  std::vector<std::string> plain = files(23);
  std::string spaced;
  // Each file line follows an empty line and one of blanks only, 69 lines in all. If those
  // counted, the list would take four pages and not two.
  for (const std::string& l : plain) spaced += "\r\n   \r\n" + l + "\r\n";
  Pages a, b;
  a.list(crlfLines(plain));
  b.list(spaced);
  std::string rowsA, rowsB;
  a.script.call([&] { for (int r = 1; r <= 22; ++r) rowsA += a.row(r); }).remote("\rM");
  b.script.call([&] { for (int r = 1; r <= 22; ++r) rowsB += b.row(r); }).remote("\rM");
  // The keys are already in the script, so open() gets none. The second page is still on the local
  // screen after the list has been left, and the row checks below rely on that.
  a.open("");
  b.open("");
  EXPECT_EQ(rowsA, rowsB);
  EXPECT_EQ(a.nameOnRow(1), "FILE0023.ZIP");  // the second page held line 23
  EXPECT_EQ(b.nameOnRow(1), "FILE0023.ZIP");
}

TEST(FilePagesTest, LaterPagesRedrawTheActionLineRemotelyOnly) {
  Pages remote;
  remote.list(crlfLines(files(30)));
  remote.open("\rM");
  EXPECT_EQ(countOf(remote.takeSent(), remoteRow23(kActionLine)), 2);

  Pages local(false);
  local.list(crlfLines(files(30)));
  std::string row23Page2;
  local.script.localKeys("\r").call([&] { row23Page2 = local.row(23); }).localKeys("M");
  EXPECT_EQ(openDirectory(*local.door, "5"), Entry::loadDirectoryList);
  EXPECT_EQ(row23Page2.substr(0, kActionLine.size()), kActionLine);
  EXPECT_EQ(local.line->sent, "");
  EXPECT_EQ(local.nameOnRow(1), "FILE0023.ZIP");
  // Page 2 holds files 23 to 30 on rows 1 to 8, so row 9 is the first that would still show a file
  // of page 1.
  EXPECT_EQ(local.row(9), std::string(80, ' '));  // rows of the first page cleared
}

TEST(FilePagesTest, FivefilesWithContinuationsTakeLettersOnOddRows) {
  std::vector<std::string> lines;
  for (const std::string& f : files(5)) {
    lines.push_back(f);
    lines.push_back(continuation("more about it"));
  }
  Pages p;
  p.list(crlfLines(lines));
  p.open("M");
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    // Letters count files and not rows: the third file is on row 5 and gets C.
    EXPECT_EQ(p.row(1 + 2 * i)[0], static_cast<char>('A' + i));
    EXPECT_EQ(p.row(2 + 2 * i).substr(0, 33), std::string(33, ' '));
  }
  EXPECT_EQ(p.door->page.fileCount, 5);
  EXPECT_EQ(p.door->page.fileNames[5], "FILE0005.ZIP");
}

TEST(FilePagesTest, FileLinesWithABarAreContinuations) {
  Pages p;
  // The bar decides, even where the line begins like a file. A.ZIP takes row 1 without a letter,
  // and B.ZIP on row 2 becomes file 1 with letter A.
  p.list(crlfLines({fileLine("A.ZIP", "1", "01-01-95", "with | bar"), fileLine("B.ZIP", "2", "01-01-95", "x")}));
  p.open("M");
  EXPECT_EQ(p.door->page.fileCount, 1);
  EXPECT_EQ(p.door->page.fileNames[1], "B.ZIP       ");
  EXPECT_EQ(p.row(2)[0], 'A');
}

TEST(FilePagesTest, LeavingKeysEndTheList) {
  for (const char* k : {"\x1b", "Q", "q", "M", "m", "\r"}) {
    SCOPED_TRACE(k);
    Pages p;
    p.list(crlfLines(files(3)));
    EXPECT_EQ(p.open(k), Entry::loadDirectoryList);
  }
  // Asked to be logged off after a download: the CD menu, which ends the call.
  Pages p;
  p.list(crlfLines(files(3)));
  // The same M that returned to the directory list above now leads to the menu.
  p.door->call.autoLogoff = 1;
  EXPECT_EQ(p.open("M"), Entry::menuEntry);
}

// A number the CD does not have is logged and hands back to the directory
// prompt: the call, the tags and the directory number typed before stay.
TEST(FilePagesTest, MissingFileListIsLoggedAndTheCallGoesOn) {
  Pages p;
  // Directory 7 is opened while 5 is the stored number, so a failed open that overwrote it would
  // be noticed.
  p.door->browse.dirNumber = "5";
  p.door->tags.entries = {"E:\\005A\\GAME.ZIP    "};
  p.door->tags.byteTotal = 1234;
  bool ended = p.runUntilEnd([&] { EXPECT_EQ(openDirectory(*p.door, "7"), std::nullopt); });
  EXPECT_FALSE(ended);
  EXPECT_FALSE(p.door->ending);
  EXPECT_TRUE(p.logged("File C:\\HOME\\DESC1\\DIR7 is missing"));
  EXPECT_EQ(p.door->browse.dirNumber, "5");
  EXPECT_EQ(p.door->tags.count(), 1);
  EXPECT_EQ(p.door->tags.byteTotal, 1234);
  // The caller sees nothing at all: the file is looked for before the screen is cleared.
  EXPECT_EQ(p.takeSent(), "");
  // A directory in place of the file list is no file list either.
  Pages q;
  std::filesystem::create_directories(q.dir.path() / "HOME/DESC1/DIR5");
  EXPECT_FALSE(q.runUntilEnd([&] { EXPECT_EQ(openDirectory(*q.door, "5"), std::nullopt); }));
  EXPECT_TRUE(q.logged("File C:\\HOME\\DESC1\\DIR5 is missing"));
}

TEST(FilePagesTest, OddBytesLongLinesAndCrOnlyEnds) {
  Pages p;
  // The explicit length 8 keeps the bytes after the NUL in the name, which is then padded to 12
  // like an ordinary one.
  const std::string odd = fileLine(std::string("N\0L\x01.Z\xB1P", 8), "12", "01-01-95", "\x07\x1b ctl \xDB\xDB");
  const std::string huge = fileLine("HUGE.ZIP", "1", "01-01-95", std::string(100000, 'h'));
  p.list(odd + "\r" + huge + "\r" + "   \r" + continuation("cont") + "\r");
  p.open("M");
  EXPECT_EQ(p.door->page.fileCount, 2);
  EXPECT_EQ(p.door->page.fileNames[1], std::string("N\0L\x01.Z\xB1P    ", 12));
  EXPECT_EQ(p.row(2).substr(2, 12), "HUGE.ZIP    ");
  // The letter, name, size and date take 33 columns, leaving 80 - 33 = 47 for the description.
  EXPECT_EQ(p.row(2).substr(33), std::string(47, 'h'));  // clipped to the row
  EXPECT_EQ(p.row(3).substr(32, 5), " cont");
  EXPECT_EQ(p.row(4), std::string(80, ' '));
  const std::string sent = p.takeSent();
  // The reader keeps the first 32767 bytes of the line: 33 columns + the rest.
  EXPECT_NE(sent.find("\x1b[1;32m" + std::string(32767 - 33, 'h') + "\r\n"), std::string::npos);
}

TEST(FilePagesTest, FileListWithoutFileLinesRefusesEveryLetter) {
  Pages p;
  p.list("\r\n   \r\n");
  int chosen = -1;
  // V opens the letter prompt, where a is refused because there is no file 1. ESC leaves the
  // prompt and ENTER ends the list. Starting chosen at -1 shows that the callback ran.
  p.script.remote("V").remote("a").call([&] { chosen = p.door->page.fileCount; }).remote("\x1b").remote("\r");
  EXPECT_EQ(openDirectory(*p.door, "5"), Entry::loadDirectoryList);
  EXPECT_EQ(chosen, 0);
  EXPECT_EQ(p.row(1), std::string(80, ' '));
}

// want is the position of the letter, 1 for A, and 0 when no file was chosen.
struct LetterCase {
  const char* what;
  int files;
  std::string keys;
  int want;
};

TEST(FileLetterPromptTest, LettersEnterQAndEsc) {
  // Case matters only for Q: the small one is letter 17, the capital one leaves. Leaving with Q
  // keeps a letter already accepted, while ESC drops it. The literals with "e" after an escape are
  // split because e is a hex digit.
  const LetterCase cases[] = {
      {"small c accepted, x ignored, ENTER chooses C", 3, "cx\r", 3},
      {"small q is the letter Q", 20, "q\r", 17},
      {"capital Q leaves without a letter", 20, "Q", 0},
      {"ESC before any letter", 3, "\x1b", 0},
      {"ESC after a letter cancels it", 3, "b\x1b", 0},
      {"the caller's DEL forgets the letter like backspace", 5, "a\x7f" "e\r", 5},
      {"Q after an accepted letter keeps it", 3, "bQ", 2},
      {"ENTER before a letter is ignored", 3, "\r\rA\r", 1},
      {"letter past the last file redraws", 3, "dzC\r", 3},
      {"a second letter is ignored", 5, "ae\r", 1},
      {"backspace forgets the letter", 5, "a\x08" "e\r", 5},
      {"digits and others ignored", 2, "1!b\r", 2},
      {"letter V is the 22nd", 22, "v\r", 22},
  };
  for (const LetterCase& c : cases) {
    SCOPED_TRACE(c.what);
    Pages p;
    // The prompt needs only the number of files on the page to judge a letter, so no list is
    // written.
    p.door->page.fileCount = c.files;
    p.script.remote(c.keys);
    EXPECT_EQ(fileLetterPrompt(*p.door), c.want);
  }
}

TEST(FileLetterPromptTest, ScreensOfThePrompt) {
  Pages p;
  p.door->page.fileCount = 3;
  std::string first, accepted, redrawn;
  p.script.call([&] { first = p.takeSent(); }).remote("c").call([&] { accepted = p.takeSent(); }).remote("\x08")
      .call([&] { redrawn = p.takeSent(); }).remote("\x1b");
  EXPECT_EQ(fileLetterPrompt(*p.door), 0);
  const std::string prompt = "\x1b[23;1f" + std::string(78, ' ') + "\x1b[23;12f\x1b[1;37mEnter File Letter: ";
  EXPECT_EQ(first, prompt);
  // An accepted letter rewrites the text in place without blanking the row. Backspace has to
  // remove the letter from the screen, so it draws the whole prompt again, blanks included.
  EXPECT_EQ(accepted, "\x1b[23;12f\x1b[1;37mEnter File Letter: c");
  EXPECT_EQ(redrawn, prompt);
  EXPECT_EQ(p.door->term.entryField, "");
  EXPECT_EQ(p.row(23).substr(11, 19), "Enter File Letter: ");
}

TEST(FilePagesTest, EscAfterTheLetterTagsNothing) {
  Pages p;
  p.list(crlfLines(files(3)));
  // The letter alone does not tag the file; ENTER would have to confirm it.
  p.script.remote("tb").remote("\x1b").remote("M");
  EXPECT_EQ(openDirectory(*p.door, "5"), Entry::loadDirectoryList);
  EXPECT_EQ(p.door->tags.count(), 0);
  EXPECT_EQ(p.door->tags.byteTotal, 0);
  EXPECT_EQ(p.takeSent().find("has been tagged!"), std::string::npos);
}

TEST(FilePagesTest, ActionsReturnToTheSamePage) {
  struct Case {
    const char* what;
    bool offLine;
    std::string keys;
    std::string line;  // the row-23 line drawn last
  };
  const Case cases[] = {
      {"view with no letter", false, "V\x1b" "M", kActionLine},
      {"tag with no letter", false, "tQM", kActionLine},
      {"view on an off-line CD", true, "v\x1b" "M", kRequestLine},
      {"request with no letter", true, "R\x1b" "M", kRequestLine},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pages p(true, c.offLine);
    p.list(crlfLines(files(3)));
    std::string afterAction;
    // An ESC alone acts once its short wait has passed.
    p.script.remote(c.keys.substr(0, 2)).wait(KeyDecoder::kLineEscapeDelayMs).call([&] {
      afterAction = p.takeSent();
    }).remote(c.keys.substr(2));
    EXPECT_EQ(openDirectory(*p.door, "5"), Entry::loadDirectoryList);
    const std::string tail = remoteRow23(c.line);
    // Without this assertion a shorter string would make the unsigned subtraction below wrap, and
    // substr would throw.
    ASSERT_GE(afterAction.size(), tail.size());
    EXPECT_EQ(afterAction.substr(afterAction.size() - tail.size()), tail);
    EXPECT_EQ(p.nameOnRow(1), "FILE0001.ZIP");
  }
}

TEST(FilePagesTest, TagOnAnOffLineCdAndRequestOnAnOnLineCdDoNothing) {
  struct Case {
    bool offLine;
    std::string key;
  };
  for (const Case& c : {Case{true, "T"}, Case{true, "t"}, Case{false, "R"}, Case{false, "r"}}) {
    SCOPED_TRACE(c.key);
    Pages p(true, c.offLine);
    p.list(crlfLines(files(3)));
    std::string sent = "unset";
    // The first callback discards the page's own output, so sent holds only what the refused key
    // and the x cause.
    p.script.call([&] { p.takeSent(); }).remote(c.key).remote("x").call([&] { sent = p.takeSent(); }).remote("M");
    EXPECT_EQ(openDirectory(*p.door, "5"), Entry::loadDirectoryList);
    EXPECT_EQ(sent, "");
  }
}

TEST(FilePagesTest, OffLineCdShowsTheRequestLine) {
  Pages p(true, true);
  p.list(crlfLines(files(3)));
  p.open("M");
  EXPECT_NE(p.takeSent().find(remoteRow23(kRequestLine)), std::string::npos);
  EXPECT_EQ(p.row(23).substr(0, kRequestLine.size()), kRequestLine);
}

TEST(FilePagesTest, TagAndRequestSetTheCurrentFileName) {
  Pages on;
  on.list(crlfLines(files(3)));
  // T, letter B and ENTER choose the second file, and M leaves the list.
  on.open("TB\rM");
  EXPECT_EQ(on.door->currentFileName, "FILE0002.ZIP");

  Pages off(true, true);
  off.list(crlfLines(files(3)));
  off.open("rc\rM");
  EXPECT_EQ(off.door->currentFileName, "FILE0003.ZIP");
}

TEST(FilePagesTest, AutoLogoffIsCheckedAfterEachActionAndDownload) {
  // The flag as a download (from the viewer or the window) leaves it: an
  // ignored key keeps the page, the next action or download leaves it.
  // ("M" leaves the viewer and the download window.)
  for (const char* k : {"xVa\rM", "xTa\r", "xDM", "xdM"}) {
    SCOPED_TRACE(k);
    Pages p;
    p.list(crlfLines(files(3)));
    p.door->call.autoLogoff = 1;
    EXPECT_EQ(p.open(k), Entry::menuEntry);
  }
  Pages off(true, true);
  off.list(crlfLines(files(3)));
  off.door->call.autoLogoff = 1;
  EXPECT_EQ(off.open("xRa\r"), Entry::menuEntry);
  // Without the flag D goes back to the directory list.
  Pages d;
  d.list(crlfLines(files(3)));
  EXPECT_EQ(d.open("DM"), Entry::loadDirectoryList);
}

}  // namespace
}  // namespace kestamor
