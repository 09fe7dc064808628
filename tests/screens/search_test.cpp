/*
 * Plays a caller's keys against the search of a single CD and checks what he was sent and what the
 * door kept of it. A test writes DIRn texts into DESC1, queues the keys and calls searchFiles,
 * which runs the whole dialog before it returns, so files and keys must be ready first. The bytes
 * sent are then cut into hits, and tags, requests, call state and logs are compared. A table
 * covers the matching; the tests after it cover the keys offered at a hit, up to a download that
 * ends the search.
 */
#include "screens/search.h"

#include <gtest/gtest.h>

#include <zip.h>

#include <filesystem>
#include <map>
#include <memory>

#include "actions/action_fixture.h"
#include "actions/requests.h"
#include "download/sender_peer.h"
#include "support/case_name.h"

namespace kestamor {
namespace {

using test::ActionFixture;
using test::kBlanks78;

// A file line as the sysop writes it: name, size, date, description.
std::string fileLine(const std::string& name, const std::string& size, const std::string& desc) {
  // The columns are fixed: 12 for the name, a blank, 8 for the size set to the right, two blanks,
  // the date and two blanks. The description therefore starts at offset 33. A name longer than 12
  // would be cut.
  std::string n = name;
  n.resize(12, ' ');
  // The test on the length keeps the unsigned subtraction from wrapping round when a size has more
  // than 8 digits.
  std::string s(size.size() < 8 ? 8 - size.size() : 0, ' ');
  return n + " " + s + size + "  03-03-95  " + desc;
}
// A continuation line: the bar stands at offset 31 and the text at 33, just under the description
// of a file line.
std::string more(const std::string& text) { return std::string(31, ' ') + "| " + text; }

// An empty string in the list becomes an empty line, which one of the cases uses on purpose.
std::string dirFile(std::initializer_list<std::string> lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

// The hit texts the caller saw, in order.
std::vector<std::string> hitsIn(const std::string& sent) {
  // A hit is written at row 22, column 12, and ends where the cursor moves to row 23. The
  // "Searching" texts start at column 10 of the same row, so they are not taken for hits.
  const std::string open = "\x1b[22;12f\x1b[1;37m", close = "\x1b[23;1f";
  std::vector<std::string> hits;
  for (std::size_t at = sent.find(open); at != std::string::npos; at = sent.find(open, at)) {
    at += open.size();
    hits.push_back(sent.substr(at, sent.find(close, at) - at));
  }
  return hits;
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  // Steps on by one character, so overlapping occurrences count too: "aa" is found twice in "aaa".
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A list longer than a read buffer (64 KiB) whose only hit lies across the
// end of the first buffer: "SEAMWORD" starts four bytes before it.
std::string seamList() {
  std::string out;
  // Stops at the first length of 60000 or more. A line here is about 41 bytes, so some 5000 bytes
  // remain for the padding and the subtraction below cannot wrap.
  for (int i = 0; out.size() < 60000; ++i) out += fileLine("F" + std::to_string(i) + ".TXT", "1", "filler") + "\r\n";
  std::string head = fileLine("SEAM.ZIP", "1", "");
  // The 4 is the part of SEAMWORD before the boundary, the 1 the blank in front of it. The blank
  // lands at offset 65531 and the word at 65532, so SEAM ends the first 65536 bytes and WORD
  // begins the next.
  std::size_t pad = 65536 - 4 - 1 - out.size() - head.size();
  out += head + std::string(pad, 'x') + " SEAMWORD here\r\n";
  out += fileLine("LAST.TXT", "1", "after the seam") + "\r\n";
  return out;
}

// The key of dirFiles is the n of DIRn, and gaps are allowed. The number of hits also sets how
// many Enters the test queues.
struct SearchCase {
  const char* what;
  std::map<int, std::string> dirFiles;
  std::string typed;  // word, Enter, kind
  std::vector<std::string> hits;
};

// GoogleTest finds this by its name and prints the description of a failing case through it,
// instead of its raw contents.
void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.what; }

class SearchHitsTest : public testing::TestWithParam<SearchCase> {};

TEST_P(SearchHitsTest, ReportsEachFileOnceInDirectoryOrder) {
  const SearchCase& c = GetParam();
  ActionFixture f;
  for (auto& [n, text] : c.dirFiles) f.dir.write("DESC1/DIR" + std::to_string(n), text);
  f.script.remote(c.typed);
  // One Enter for each expected hit and no more. With the script set to fail when it runs out, a
  // surplus hit that asks for a key fails the test.
  for (std::size_t i = 0; i < c.hits.size(); ++i) f.script.remote("\r");
  f.script.whenExhausted = test::WhenExhausted::fail;
  f.script.wait(3000);
  searchFiles(*f.door);
  std::string sent = f.takeSent();
  EXPECT_EQ(hitsIn(sent), c.hits) << c.what;
  // The "Could not find" line closes a search that ran to its end, even when it reported hits
  // before.
  EXPECT_NE(sent.find("\x1b[23;1f\x1b[1;37mCould not find "), std::string::npos) << c.what;
  EXPECT_EQ(f.door->call.searching, 0);
  EXPECT_EQ(f.door->call.errorCount, 0);
}

// N looks at names alone, so README.TXT is passed over although its description has the word; D
// takes names, descriptions and continuation lines. An N hit shows the name, size and date as
// listed, a D hit the word in capitals and the name. DIR7 is reached although DIR3 to DIR6 are
// absent. In the last case x, Enter and ESC are ignored until d. Its string is split before the d
// because d is a hex digit and would otherwise join the escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, SearchHitsTest,
    testing::Values(
        SearchCase{"ZIP by name: one hit per file line, in directory order",
                   {{1, dirFile({fileLine("GAME.ZIP", "12345", "A fine game"), more("ZIP inside"),
                                 fileLine("README.TXT", "100", "about zip files"), fileLine("tools.zip", "9", "Tools")})},
                    {2, dirFile({"", fileLine("ZIPPER.EXE", "77", "Zipper")})},
                    {7, dirFile({fileLine("GAME.ZIP", "1", "Again")})}},
                   "zip\rN",
                   {"Found GAME.ZIP        12345  03-03-95 in Directory # 1",
                    "Found tools.zip           9  03-03-95 in Directory # 1",
                    "Found ZIPPER.EXE         77  03-03-95 in Directory # 2",
                    "Found GAME.ZIP            1  03-03-95 in Directory # 7"}},
        SearchCase{"a word in two continuation lines of one file: one hit",
                   {{1, dirFile({fileLine("GAME.ZIP", "12345", "Arcade"), more("fun WORD here"), more("more word"),
                                 fileLine("OTHER.ZIP", "5", "no"), more("nothing")})},
                    {3, dirFile({fileLine("GAME.ZIP", "12345", "word again")})}},
                   "WORD\rD",
                   {"Found WORD in GAME.ZIP in Directory # 1", "Found WORD in GAME.ZIP in Directory # 3"}},
        SearchCase{"the comparison is on capitals",
                   {{1, dirFile({fileLine("GAME.ZIP", "1", "x"), fileLine("B.ZIP", "1", "A Game"),
                                 fileLine("C.ZIP", "1", "x"), more("GAME"), fileLine("D.ZIP", "1", "x")})}},
                   "game\rD",
                   {"Found GAME in GAME.ZIP in Directory # 1", "Found GAME in B.ZIP in Directory # 1",
                    "Found GAME in C.ZIP in Directory # 1"}},
        SearchCase{"continuation lines are no names, and none before the first file",
                   {{1, dirFile({more("ZIP orphan"), "ZIP|ZAP", fileLine("A.ARJ", "1", "ZIP")})}},
                   "zip\rN", {}},
        SearchCase{"a word across the end of a read buffer",
                   {{1, seamList()}},
                   "seamword\rD",
                   {"Found SEAMWORD in SEAM.ZIP in Directory # 1"}},
        SearchCase{"the kind question waits for N or D",
                   {{1, dirFile({fileLine("A.ARJ", "1", "ARJ file")})}},
                   "arj\rx\r\x1b" "d", {"Found ARJ in A.ARJ in Directory # 1"}}),
    test::NameByWhat());

// No DIR file is written here, yet the search counts up to directory 60. The exact bytes matter,
// as rows are blanked before each prompt.
TEST(SearchTest, PromptsSearchesAndCloses) {
  ActionFixture f;
  f.script.remote("nothing\rN");
  searchFiles(*f.door);
  std::string sent = f.takeSent();
  std::string prompts = "\x1b[23;1f" + kBlanks78 + "\x1b[23;12f\x1b[1;37mEnter Search Word: ";
  EXPECT_EQ(sent.substr(0, prompts.size()), prompts);
  EXPECT_NE(sent.find("\x1b[23;1f" + kBlanks78 + "\x1b[23;2f\x1b[1;37mSearch on [N]ame, or [D]escription & Name"),
            std::string::npos);
  EXPECT_NE(sent.find("\x1b[22;1f" + kBlanks78 + "\x1b[23;1f" + kBlanks78 + "\x1b[22;10f\x1b[1;37mSearching..."),
            std::string::npos);
  EXPECT_NE(sent.find("\x1b[22;10f\x1b[1;37mSearching Dir # 60"), std::string::npos);
  std::string close = "\x1b[22;1f" + kBlanks78 + "\x1b[23;1f" + kBlanks78 + "\x1b[23;1f\x1b[1;37mCould not find NOTHING";
  // Compares the end of the output, so nothing may be sent after the closing notice.
  EXPECT_EQ(sent.substr(sent.size() - close.size()), close);
  // The row read back holds this text from offset 19, that is column 20, while the caller is sent
  // it at column 10. The two are checked separately.
  EXPECT_EQ(f.row(22).substr(19, 18), "Searching Dir # 60");
  EXPECT_EQ(f.row(23).substr(0, 22), "Could not find NOTHING");
}

// Directories 4 to 60 do not exist. Each one is simply passed over: it raises no error count,
// writes no log and does not end the call.
TEST(SearchTest, ACdOfThreeDirectoriesLogsNoErrorAndKeepsTheCall) {
  ActionFixture f;
  for (int n = 1; n <= 3; ++n) f.dir.write("DESC1/DIR" + std::to_string(n), dirFile({fileLine("A.ZIP", "1", "x")}));
  f.script.remote("nothing\rN");
  EXPECT_FALSE(f.runUntilEnd([&] { searchFiles(*f.door); }));
  EXPECT_EQ(f.door->call.errorCount, 0);
  EXPECT_FALSE(f.dir.exists("ERROR.LOG"));
  EXPECT_NE(f.takeSent().find("Could not find NOTHING"), std::string::npos);
}

TEST(SearchTest, ADirFileThatCannotBeReadGoesToTheTrapAndTheSearchGoesOn) {
  ActionFixture f;
  f.dir.write("DESC1/DIR1", dirFile({fileLine("A.ZIP", "1", "x")}));
  // A directory in the place of DIR2 exists but cannot be read as a file. That makes it an error,
  // unlike an absent DIR file.
  std::filesystem::create_directories(f.dir.path() / "DESC1" / "DIR2");  // there, but no file
  f.dir.write("DESC1/DIR3", dirFile({fileLine("B.ZIP", "1", "x")}));
  // One Enter for the hit in DIR1 and one for that in DIR3; the error between them asks for no
  // key.
  f.script.remote("zip\rN").remote("\r").remote("\r");
  searchFiles(*f.door);
  EXPECT_EQ(hitsIn(f.takeSent()), (std::vector<std::string>{"Found A.ZIP               1  03-03-95 in Directory # 1",
                                                             "Found B.ZIP               1  03-03-95 in Directory # 3"}));
  EXPECT_EQ(f.door->call.errorCount, 1);
  // The classic line, and under it which file and why.
  std::string log = f.dir.read("ERROR.LOG");
  EXPECT_NE(log.find("Missing DIR file in DESCn directory.\r\n  File "), std::string::npos) << log;
  EXPECT_NE(log.find("DIR2: Is a directory\r\n"), std::string::npos) << log;
  EXPECT_EQ(f.door->call.searching, 0);
}

// The kind of search shapes the entry: after D the name is filled up to 12 columns, after N it
// ends with its last letter. The directory 007A comes from DIR7.
TEST(SearchTest, TaggingAHitStoresWhatTheListingWouldStore) {
  struct Case {
    std::string typed, entry;
  };
  for (const Case& c : {Case{"game\rD", "E:\\007A\\GAME.ZIP    "}, Case{"game\rN", "E:\\007A\\GAME.ZIP"}}) {
    ActionFixture f;
    f.dir.write("DESC1/DIR7", dirFile({fileLine("GAME.ZIP", "12345", "Game"), more("more about the game")}));
    f.script.remote(c.typed).remote("t").remote("\r");
    searchFiles(*f.door);
    Door& d = *f.door;
    ASSERT_EQ(d.tags.count(), 1) << c.typed;
    EXPECT_EQ(d.tags.entries[0], c.entry);
    // Taken from the size column of the file line; no such file was put on the disc.
    EXPECT_EQ(d.tags.byteTotal, 12345);
    EXPECT_EQ(d.browse.dirNumber, "7");
    std::string sent = f.takeSent();
    EXPECT_NE(sent.find("GAME.ZIP has been tagged!"), std::string::npos);
    // The action line comes back after the tag, then Enter goes on.
    EXPECT_EQ(count(sent, "\x1b[23;8f\x1b[1;37m[T]ag File   [V]iew File   [M]enu   [D]ownload   [Enter=Continue]"), 2u);
    EXPECT_NE(sent.find("Could not find GAME"), std::string::npos);
  }
}

// With no file allowed the tag is refused, and the same hit asks again. The action line is
// therefore sent twice, and c then moves on.
TEST(SearchTest, ARefusedTagKeepsTheHitAndAsksAgain) {
  ActionFixture f;
  f.door->call.filesAvailable = 0;
  f.dir.write("DESC1/DIR1", dirFile({fileLine("GAME.ZIP", "1", "x")}));
  f.script.remote("game\rN").remote("t").wait(3000).remote("c");
  searchFiles(*f.door);
  EXPECT_EQ(f.door->tags.count(), 0);
  std::string sent = f.takeSent();
  EXPECT_NE(sent.find("Sorry! You're file limit has been reached!"), std::string::npos);
  EXPECT_EQ(count(sent, "[T]ag File"), 2u);
}

// Both files match, but the search ends at the first, so there is one hit and no "Could not find"
// line. After d the result is downloaded, even though M leaves the window without a transfer.
TEST(SearchTest, KeysThatEndTheSearchAtAHit) {
  struct Case {
    std::string key;
    ActionResult actionResult;
    std::string after;  // keys for what the key opened
  };
  // D opens the download window, which M leaves.
  for (const Case& c : {Case{"\x1b", ActionResult::none, ""}, Case{"q", ActionResult::none, ""},
                        Case{"M", ActionResult::none, ""}, Case{"d", ActionResult::downloaded, "M"}}) {
    ActionFixture f;
    f.dir.write("DESC1/DIR1", dirFile({fileLine("A.ZIP", "1", "x"), fileLine("B.ZIP", "1", "x")}));
    f.script.remote("zip\rN").remote(c.key);
    if (!c.after.empty()) f.script.remote(c.after);
    searchFiles(*f.door);
    std::string sent = f.takeSent();
    EXPECT_EQ(hitsIn(sent).size(), 1u) << c.key;
    EXPECT_EQ(sent.find("Could not find"), std::string::npos) << c.key;
    EXPECT_EQ(f.door->call.actionResult, c.actionResult) << c.key;
    EXPECT_EQ(f.door->call.searching, 0);
  }
}

TEST(SearchTest, AnOffLineCdOffersOnlyRequestAndContinue) {
  // The second argument sets up the CD as off line.
  ActionFixture f(true, true);
  f.dir.write("DESC1/DIR4", dirFile({fileLine("A.ZIP", "1", "x"), fileLine("B.ZIP", "1", "x"),
                                     fileLine("C.ZIP", "1", "x"), fileLine("D.ZIP", "1", "x"),
                                     fileLine("E.ZIP", "1", "x")}));
  // T, V and D pass over their hits; R requests D.ZIP; C goes on; ESC ends.
  f.script.remote("zip\rN").remote("T").remote("V").remote("D").remote("r").remote("C").remote("\x1b");
  searchFiles(*f.door);
  Door& d = *f.door;
  std::string sent = f.takeSent();
  EXPECT_EQ(hitsIn(sent).size(), 5u);
  EXPECT_EQ(d.tags.count(), 0);
  EXPECT_EQ(d.call.actionResult, ActionResult::none);
  EXPECT_EQ(d.requests.entries, std::vector<std::string>{"D.ZIP"});
  // Five hits but six action lines: after the request for D.ZIP the same hit asks again, and C
  // then leads to E.ZIP.
  EXPECT_EQ(count(sent, "\x1b[23;8f\x1b[1;37m[R]equest File    [C]ontinue Search"), 6u);
  EXPECT_EQ(sent.find("[T]ag File"), std::string::npos);
  EXPECT_NE(sent.find("File D.ZIP has been added to the request file."), std::string::npos);
  EXPECT_NE(f.log("Request.Log").find("Time 14:05:09  E:\\004A\\D.ZIP\r\n"), std::string::npos);
}

}  // namespace
}  // namespace kestamor

namespace kestamor {
namespace {

// Leaving the viewer with M returns to the same hit, and Enter goes on to OTHER.ZIP. The view is
// logged with the name filled up to 12 columns, as a description search found it.
TEST(SearchTest, ViewingAHitOpensTheFileOfItsDirectoryAndTheSearchGoesOn) {
  ActionFixture f;
  f.dir.write("DESC1/DIR7", dirFile({fileLine("GAME.ZIP", "12345", "Game"), fileLine("OTHER.ZIP", "1", "game too")}));
  f.script.remote("game\rD").remote("V").remote("M").remote("\r");  // M leaves the viewer
  searchFiles(*f.door);
  EXPECT_NE(f.log("Activity.Log").find("  Viewed = E:\\007A\\GAME.ZIP    \r\n"), std::string::npos);
  std::vector<std::string> hits = hitsIn(f.takeSent());
  EXPECT_EQ(hits, (std::vector<std::string>{"Found GAME in GAME.ZIP in Directory # 7",
                                            "Found GAME in OTHER.ZIP in Directory # 7"}));
}

// A download from the viewer of a hit, with the caller asking to be logged
// off after it: the search ends there, as after its own download, so that
// the CD menu that follows ends the call.
TEST(SearchTest, ALogOffAskedForInTheViewerOfAHitEndsTheSearch) {
  ActionFixture f;
  Door& d = *f.door;
  d.call.workDir = f.dir.str() + "/WORK1";
  d.config.activityLog = 0;
  // The viewer opens a real file here: cd/007A becomes E:\007A through the link, which matches the
  // DIR7 written below.
  std::filesystem::create_directories(f.dir.path() / "cd" / "007A");
  std::filesystem::create_directories(f.dir.path() / "dosdevices");
  std::filesystem::create_directory_symlink(f.dir.path() / "cd", f.dir.path() / "dosdevices" / "e:");
  const std::string zipPath = (f.dir.path() / "cd" / "007A" / "GAME.ZIP").string();
  const std::string member(2000, 'r');
  int err = 0;
  zip_t* z = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(z, nullptr);
  // The zero tells libzip not to free the buffer, and the data is read no earlier than zip_close.
  // The string must therefore live until then.
  zip_file_add(z, "README.TXT", zip_source_buffer(z, member.data(), member.size(), 0), ZIP_FL_ENC_RAW);
  zip_close(z);
  f.dir.write("DESC1/DIR7", dirFile({fileLine("GAME.ZIP", "12345", "Game"), fileLine("OTHER.ZIP", "1", "game too")}));

  // Declared outside the callback so that the peer lives through the whole transfer. It stays null
  // until the script reaches the callback, which the check near the end relies on.
  std::unique_ptr<test::ScriptedPeer> peer;
  auto receiver = [&] {
    peer = std::make_unique<test::ScriptedPeer>(*f.line, [](const test::Frame& fr, std::size_t) {
      // A YModem receiver answers the header block, number 0, and the end of a file with ACK and a
      // C that asks for more. The literal is split because C is a hex digit and would join the
      // escape.
      if (fr.kind == test::Frame::eot || (fr.kind == test::Frame::block && fr.number == 0)) return std::string("\x06" "C");
      // A data block gets a plain ACK; frames of other kinds get no answer.
      return std::string(fr.kind == test::Frame::block ? "\x06" : "");
    });
  };
  // The word, a description search; V on the first hit; in the viewer D and
  // the member's name, then D, YModem, and Y to the log-off question.
  f.script.remote("game\rD").remote("V").remote("D").remote("readme.txt\r");
  // The peer must exist before the C is sent, because that C starts the sender and the first block
  // may follow at once.
  f.script.remote("D").remote("Y").remote("Y").call(receiver).remote("C");
  f.script.whenExhausted = test::WhenExhausted::fail;  // no second hit is offered
  searchFiles(d);
  EXPECT_EQ(d.call.autoLogoff, 1);
  EXPECT_EQ(d.call.actionResult, ActionResult::downloaded);
  ASSERT_NE(peer, nullptr);
  // OTHER.ZIP matches through "game too", so a search that went on would show it as a second hit.
  EXPECT_EQ(hitsIn(f.takeSent()), (std::vector<std::string>{"Found GAME in GAME.ZIP in Directory # 7"}));
}

}  // namespace
}  // namespace kestamor
