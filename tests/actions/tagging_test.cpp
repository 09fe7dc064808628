/*
 * Tests tagging in its two steps: checkAndCountTag either refuses with a notice or adds the file's
 * size to the byte total, and addTag then stores the path, logs it and confirms. The check never
 * touches the entries and addTag does the storing, so the list and the total agree only when an
 * accepted check is followed by addTag. Both take the file from currentFileName and leave their
 * outcome in call.actionResult. The last test covers the way back from a stored entry to its bare
 * file name.
 */
#include "actions/tagging.h"

#include <gtest/gtest.h>

#include "core/tag_list.h"
#include "action_fixture.h"
#include "support/case_name.h"

namespace kestamor {
namespace {

using test::ActionFixture;
using test::kBlanks78;

// Sizes come in as text: bytesAvailable is plain digits, sizeText a listing field that may carry
// blanks on both sides. After a refusal totalAfter equals byteTotal.
struct CheckCase {
  const char* what;
  std::int16_t filesAvailable;
  std::vector<std::string> tagged;
  std::string bytesAvailable;
  std::int64_t byteTotal;
  std::string fileName;
  std::string sizeText;
  std::string_view notice;  // empty: accepted
  std::int64_t totalAfter;
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.what; }

class CheckTagTest : public testing::TestWithParam<CheckCase> {};

// Builds the bytes of a refusal: row 23 is blanked, the notice written, and the row blanked again.
// The byte limit notice has its own colour, and the duplicate notice blanks row 22 beforehand.
std::string remoteNotice(std::string_view notice) {
  std::string prefix = notice == kByteLimitNotice ? "\x1b[23;1f\x1b[0;32m" : "\x1b[23;1f\x1b[1;37m";
  std::string row22 = notice == kDuplicateTagNotice ? "\x1b[22;1f" + kBlanks78 : "";
  return row22 + "\x1b[23;1f" + kBlanks78 + prefix + std::string(notice) + "\x1b[23;1f" + kBlanks78;
}

TEST_P(CheckTagTest, RefusesInOrderOrAddsTheSize) {
  const CheckCase& c = GetParam();
  ActionFixture f;
  Door& d = *f.door;
  d.call.filesAvailable = c.filesAvailable;
  d.call.bytesAvailable = c.bytesAvailable;
  d.tags.entries = c.tagged;
  d.tags.byteTotal = c.byteTotal;
  d.currentFileName = c.fileName;
  // Starting from added means a refused case passes only if the check itself sets refused.
  d.call.actionResult = ActionResult::added;  // an earlier tag's
  checkAndCountTag(d, c.sizeText);

  // The entries stay as they were even when the file is accepted.
  EXPECT_EQ(d.tags.entries, c.tagged) << c.what;
  EXPECT_EQ(d.tags.byteTotal, c.totalAfter) << c.what;
  if (c.notice.empty()) {
    EXPECT_EQ(d.call.actionResult, ActionResult::added) << c.what;
    EXPECT_EQ(f.takeSent(), "") << c.what;
  } else {
    EXPECT_EQ(d.call.actionResult, ActionResult::refused) << c.what;
    EXPECT_EQ(f.takeSent(), remoteNotice(c.notice)) << c.what;
  }
}

const std::string kGame = "E:\\003A\\GAME.ZIP    ";
// This name ends in "A.ZIP", which shows that a duplicate has to match the whole name and not its
// tail.
const std::string kBa = "E:\\003A\\BA.ZIP      ";

// Fills the list to its last place with distinct names from F1000.ZIP on. The full-list case tags
// F1000.ZIP again, so its notice tells which test ran first.
std::vector<std::string> fullList() {
  std::vector<std::string> v;
  for (int i = 0; i < TagList::kRoom; ++i) v.push_back("E:\\001A\\F" + std::to_string(1000 + i) + ".ZIP   ");
  return v;
}

// In the first case all three refusals apply: three tags meet an allowance of 3, GAME.ZIP is
// already tagged, and 999999999 exceeds 500000. The file limit notice must win. The byte limit is
// exclusive: 400000 + 100000 reaches 500000 and is refused, while 400000 + 99999 = 499999 passes.
// A size of -1 must leave 499999, not 499998. The sum 2147483000 + 1000 = 2147484000 lies above
// the signed 32-bit maximum of 2147483647.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckTagTest,
    testing::Values(
        CheckCase{"file limit comes before the duplicate and byte tests", 3,
                  {kGame, kBa, "E:\\003A\\C.ZIP       "}, "500000", 0, "GAME.ZIP    ", "999999999", kFileLimitNotice, 0},
        CheckCase{"an allowance of 0 refuses every tag", 0, {}, "99999000", 0, "GAME.ZIP    ", "    100", kFileLimitNotice, 0},
        CheckCase{"a total equal to the bytes available is refused", 10, {kBa}, "500000", 400000, "X.ZIP       ",
                  "  100000 ", kByteLimitNotice, 400000},
        CheckCase{"one byte less is accepted", 10, {kBa}, "500000", 400000, "X.ZIP       ", "   99999 ", {}, 499999},
        CheckCase{"the same name from another directory", 10, {kGame}, "99999000", 0, "GAME.ZIP    ", "1", kDuplicateTagNotice, 0},
        CheckCase{"the same name from a name hit (no trailing blanks)", 10, {kGame}, "99999000", 0, "GAME.ZIP", "1",
                  kDuplicateTagNotice, 0},
        CheckCase{"A.ZIP is not BA.ZIP", 10, {kBa}, "99999000", 7, "A.ZIP", "5", {}, 12},
        // The work directory holds one file of a name whatever its case.
        CheckCase{"the same name in small letters is a duplicate", 10, {kGame}, "99999000", 0, "game.zip    ", "1",
                  kDuplicateTagNotice, 0},
        CheckCase{"a name hit in mixed case is a duplicate", 10, {"E:\\003A\\game.zip    "}, "99999000", 0, "Game.Zip",
                  "1", kDuplicateTagNotice, 0},
        // Counts and sizes are 64-bit.
        CheckCase{"an allowance of 2,147,484 K does not wrap", 10, {}, "2147484000", 0, "BIG.ZIP     ", "  1000000", {},
                  1000000},
        CheckCase{"a byte total past 2^31 is kept whole", 10, {}, "99999999000", 2147483000, "X.ZIP", "     1000", {},
                  2147484000},
        CheckCase{"a negative size counts as 0", 10, {}, "500000", 499999, "NEG.ZIP     ", " -5000000", {}, 499999},
        CheckCase{"a size of -1 takes no byte off the total", 10, {}, "500000", 499999, "NEG.ZIP     ",
                  "-1", {}, 499999},
        CheckCase{"a name that is only part of a folder is no duplicate", 10, {kGame}, "99999000", 0, "003A", "5", {}, 5},
        CheckCase{"a size field of blanks tags 0 bytes", 10, {}, "500000", 100, "EMPTY.TXT   ", "         ", {}, 100},
        CheckCase{"a full list is refused before the duplicate test", 9999, fullList(), "99999000", 0, "F1000.ZIP   ", "1",
                  kTagListFullNotice, 0}),
    test::NameByWhat());

TEST(CheckTagTest, TheNoticeCoversTheSavedScreenForThreeSeconds) {
  ActionFixture f;
  Door& d = *f.door;
  d.term.localAt(23, 1);
  d.term.localWrite("[T]ag File");
  d.call.filesAvailable = 0;
  std::string during;
  std::int64_t start = f.clock.monotonicMs();
  // Runs while the check is waiting, the one moment at which the notice can be read from the local
  // row.
  f.script.call([&] { during = f.row(23); });
  checkAndCountTag(d, "1");
  EXPECT_EQ(during.substr(0, 42), "Sorry! You're file limit has been reached!");
  EXPECT_EQ(f.clock.monotonicMs() - start, 3000);
  // The local row gets its earlier text back, whereas the caller's row is only blanked.
  EXPECT_EQ(f.row(23).substr(0, 10), "[T]ag File");
}

TEST(AddTagTest, StoresThePathOnTheDiscLogsAndConfirms) {
  struct Case {
    std::string dirNumber, fileName, entry;
  };
  // The directory number is padded to three digits and followed by "A": "7" gives 007A, "12" gives
  // 012A, and "05" gives 005A. Trailing blanks of the name are stored but left out of the
  // confirmation.
  for (const Case& c : {Case{"7", "GAME.ZIP    ", "E:\\007A\\GAME.ZIP    "}, Case{"12", "GAME.ZIP    ", "E:\\012A\\GAME.ZIP    "},
                        Case{"05", "GAME.ZIP", "E:\\005A\\GAME.ZIP"}}) {
    ActionFixture f;
    Door& d = *f.door;
    d.browse.dirNumber = c.dirNumber;
    d.currentFileName = c.fileName;
    addTag(d);
    ASSERT_EQ(d.tags.count(), 1);
    EXPECT_EQ(d.tags.entries[0], c.entry);
    EXPECT_EQ(d.call.actionResult, ActionResult::added);
    EXPECT_EQ(f.takeSent(), "\x1b[23;1f" + kBlanks78 + "\x1b[23;1f\x1b[1;37mGAME.ZIP has been tagged!");
    EXPECT_EQ(f.row(23).substr(0, 25), "GAME.ZIP has been tagged!");
    EXPECT_NE(f.log("ACTIVITY.LOG").find("  Tagged = " + c.entry + "\r\n"), std::string::npos);
  }
}

TEST(AddTagTest, ALocalCallSendsNothingAndLoggingOffWritesNoLog) {
  ActionFixture f(false);
  Door& d = *f.door;
  d.config.activityLog = 0;
  d.browse.dirNumber = "7";
  d.currentFileName = "GAME.ZIP    ";
  // The check has to come first, as it alone counts the size: "  1000" makes the total 1000.
  checkAndCountTag(d, "  1000");
  addTag(d);
  EXPECT_EQ(d.tags.count(), 1);
  EXPECT_EQ(d.tags.byteTotal, 1000);
  EXPECT_EQ(f.takeSent(), "");
  EXPECT_FALSE(f.dir.exists("ACTIVITY.LOG"));
}

TEST(TagEntryFileNameTest, GivesTheBareName) {
  struct Case {
    std::string entry, name;
  };
  // The name runs from the last backslash to the padding or to a NUL. The explicit length 20 keeps
  // "JUNK " behind the NUL in the entry, where it must not reach the result.
  for (const Case& c : {Case{"E:\\007A\\GAME.ZIP    ", "GAME.ZIP"}, Case{"E:\\007A\\GAME.ZIP", "GAME.ZIP"},
                        Case{"E:\\012A\\LONGNAME.TXT", "LONGNAME.TXT"}, Case{"E:\\007A\\A.ZIP", "A.ZIP"},
                        Case{std::string("E:\\001A\\GO.ZIP\0JUNK ", 20), "GO.ZIP"}, Case{"", ""}})
    EXPECT_EQ(tagEntryFileName(c.entry), c.name) << c.entry;
}

}  // namespace
}  // namespace kestamor
