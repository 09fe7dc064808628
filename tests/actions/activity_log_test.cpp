/*
 * Runs the download, tag, view and request writers against a temporary home directory and compares
 * the logs they leave byte for byte. The cases turn on state shared through the call:
 * activityLogFresh and requestLogFresh start at 1, and the order of actions decides which
 * separators and headings appear. The activityLog setting then shows which writers fall silent and
 * that a silent one leaves the flags alone. The remaining tests cover one file under several
 * spellings, logs that cannot be written, a held directory lock and four processes appending
 * together.
 */
#include "actions/activity_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

#include "core/tag_list.h"
#include "action_fixture.h"

namespace kestamor {
namespace {

using test::ActionFixture;

// 80 bytes in all: 78 dashes and CR LF. The test with the missing directory relies on that length
// when it cuts the first 80 bytes.
const std::string kSep = std::string(78, '-') + "\r\n";

// The last line gets its CR LF too, so results can be joined with each other and with kSep without
// losing a line end.
std::string lines(std::initializer_list<std::string> ls) {
  std::string out;
  for (const std::string& l : ls) out += l + "\r\n";
  return out;
}

// Each entry is filled with blanks to 20 characters, and the logs must keep those blanks. The byte
// total appears in none of the expected texts.
TagList twoFiles() {
  TagList t;
  t.entries = {"E:\\007A\\GAME.ZIP    ", "E:\\012A\\TOOLS.ARJ   "};
  t.byteTotal = 300;
  return t;
}

// The download uses up the call's opening, so the tag after it adds its own line alone, with
// neither separator nor "tagged the file(s)" heading.
TEST(ActivityLogTest, FirstActionADownloadThenATag) {
  ActionFixture f;
  Door& d = *f.door;
  logDownloaded(d, twoFiles());
  logTagged(d, "E:\\003A\\X.ZIP       ");
  EXPECT_EQ(f.log("Activity.Log"), kSep + lines({"JOHN DOE downloaded files:", "Time = 14:05:09    Date = 03-03-1995",
                                                 "E:\\007A\\GAME.ZIP    ", "E:\\012A\\TOOLS.ARJ   ",
                                                 "Time = 14:05:09  Tagged = E:\\003A\\X.ZIP       "}));
  // A download clears the activity flag alone; the request flag waits for the first request.
  EXPECT_EQ(d.call.activityLogFresh, 0);
  EXPECT_EQ(d.call.requestLogFresh, 1);
}

TEST(ActivityLogTest, FirstActionATagThenASecondTag) {
  ActionFixture f;
  Door& d = *f.door;
  logTagged(d, "E:\\007A\\GAME.ZIP    ");
  // 61000 ms is one minute and one second, which takes 14:05:09 to 14:06:10 and proves that each
  // tag reads the clock anew.
  f.clock.advance(61000);
  logTagged(d, "E:\\007A\\TOOLS.ZIP   ");
  EXPECT_EQ(f.log("ACTIVITY.LOG"), kSep + lines({"JOHN DOE tagged the file(s):  On 03-03-1995",
                                                 "Time = 14:05:09  Tagged = E:\\007A\\GAME.ZIP    ",
                                                 "Time = 14:06:10  Tagged = E:\\007A\\TOOLS.ZIP   "}));
}

// Unlike the tag heading, the download heading is written even when the call is already open in
// the log; only the separator is left out.
TEST(ActivityLogTest, AViewOpensTheCallAndADownloadAfterItHasNoSeparator) {
  ActionFixture f;
  Door& d = *f.door;
  logViewed(d, "E:\\007A\\GAME.ZIP    ");
  logDownloaded(d, twoFiles());
  EXPECT_EQ(f.log("Activity.Log"),
            kSep + lines({"JOHN DOE viewed the file(s): On 03-03-1995", "Time = 14:05:09  Viewed = E:\\007A\\GAME.ZIP    ",
                          "JOHN DOE downloaded files:", "Time = 14:05:09    Date = 03-03-1995", "E:\\007A\\GAME.ZIP    ",
                          "E:\\012A\\TOOLS.ARJ   "}));
}

// A request leaves activityLogFresh at 1, so the second one gets a separator again in both logs.
// Its heading depends on requestLogFresh, which the first request cleared, so the heading is not
// repeated.
TEST(ActivityLogTest, TwoRequestsBeforeAnythingElse) {
  ActionFixture f;
  Door& d = *f.door;
  logRequestEntry(d, "E:\\003A\\GAME.ZIP    ");
  logRequestEntry(d, "E:\\005A\\TOOLS.ZIP   ");
  EXPECT_EQ(f.log("Request.Log"), kSep + lines({"JOHN DOE Requests the file(s): On 03-03-1995",
                                                "Time 14:05:09  E:\\003A\\GAME.ZIP    "}) +
                                      kSep + lines({"Time 14:05:09  E:\\005A\\TOOLS.ZIP   "}));
  EXPECT_EQ(f.log("Activity.Log"), kSep + lines({"JOHN DOE REQUESTS the file(s):   On 03-03-1995",
                                                 "Time = 14:05:09  E:\\003A\\GAME.ZIP    "}) +
                                       kSep + lines({"Time = 14:05:09  E:\\005A\\TOOLS.ZIP   "}));
  EXPECT_EQ(d.call.activityLogFresh, 1);
  EXPECT_EQ(d.call.requestLogFresh, 0);
}

// The separator follows activityLogFresh in both files: after the tag it is 0, so even a new
// Request.Log starts without one. The heading still comes, because no request has been made yet.
TEST(ActivityLogTest, ARequestAfterATagHasNoSeparator) {
  ActionFixture f;
  Door& d = *f.door;
  logTagged(d, "E:\\007A\\GAME.ZIP    ");
  logRequestEntry(d, "F:\\003A\\X.ZIP       ");
  EXPECT_EQ(f.log("Request.Log"), lines({"JOHN DOE Requests the file(s): On 03-03-1995", "Time 14:05:09  F:\\003A\\X.ZIP       "}));
  EXPECT_EQ(f.log("ACTIVITY.LOG"),
            kSep + lines({"JOHN DOE tagged the file(s):  On 03-03-1995", "Time = 14:05:09  Tagged = E:\\007A\\GAME.ZIP    ",
                          "JOHN DOE REQUESTS the file(s):   On 03-03-1995", "Time = 14:05:09  F:\\003A\\X.ZIP       "}));
}

// With logging at 0 no writer clears either flag, so each request counts as the first and repeats
// both separator and heading.
TEST(ActivityLogTest, LoggingOffWritesOnlyTheRequestLogEachTimeWithItsHeading) {
  ActionFixture f;
  Door& d = *f.door;
  d.config.activityLog = 0;
  logTagged(d, "E:\\007A\\GAME.ZIP    ");
  logDownloaded(d, twoFiles());
  logViewed(d, "E:\\007A\\GAME.ZIP    ");
  logRequestEntry(d, "E:\\003A\\A.ZIP       ");
  logRequestEntry(d, "E:\\003A\\B.ZIP       ");
  EXPECT_FALSE(f.dir.exists("Activity.Log"));
  EXPECT_FALSE(f.dir.exists("ACTIVITY.LOG"));
  std::string heading = "JOHN DOE Requests the file(s): On 03-03-1995";
  EXPECT_EQ(f.log("Request.Log"), kSep + lines({heading, "Time 14:05:09  E:\\003A\\A.ZIP       "}) + kSep +
                                      lines({heading, "Time 14:05:09  E:\\003A\\B.ZIP       "}));
  EXPECT_EQ(d.call.activityLogFresh, 1);
  EXPECT_EQ(d.call.requestLogFresh, 1);
}

// The skipped view must not use up the fresh flag, or the tag after it would lose its separator
// and heading.
TEST(ActivityLogTest, LoggingTwoWritesEverythingButViews) {
  ActionFixture f;
  Door& d = *f.door;
  d.config.activityLog = 2;
  logViewed(d, "E:\\007A\\GAME.ZIP    ");
  EXPECT_FALSE(f.dir.exists("Activity.Log"));
  EXPECT_EQ(d.call.activityLogFresh, 1);
  logTagged(d, "E:\\007A\\GAME.ZIP    ");
  logDownloaded(d, twoFiles());
  logRequestEntry(d, "E:\\003A\\A.ZIP       ");
  logViewed(d, "E:\\007A\\GAME.ZIP    ");
  EXPECT_EQ(f.log("ACTIVITY.LOG"),
            kSep + lines({"JOHN DOE tagged the file(s):  On 03-03-1995", "Time = 14:05:09  Tagged = E:\\007A\\GAME.ZIP    ",
                          "JOHN DOE downloaded files:", "Time = 14:05:09    Date = 03-03-1995", "E:\\007A\\GAME.ZIP    ",
                          "E:\\012A\\TOOLS.ARJ   ", "JOHN DOE REQUESTS the file(s):   On 03-03-1995",
                          "Time = 14:05:09  E:\\003A\\A.ZIP       "}));
}

// Sorted because a directory iterator gives its entries in no fixed order.
std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ActivityLogTest, EachLogIsOneFileWhateverTheSpelling) {
  struct Case {
    const char* what;
    std::string existing;                  // a log already in the home directory
    bool tagFirst;                         // the tag writer comes first
    std::vector<std::string> filesAfter;   // besides Request.Log
  };
  for (const Case& c : {Case{"the tag writer names it", "", true, {"ACTIVITY.LOG"}},
                        Case{"the download writer names it", "", false, {"Activity.Log"}},
                        Case{"an existing file of another case is used", "activity.log", true, {"activity.log"}}}) {
    ActionFixture f;
    Door& d = *f.door;
    if (!c.existing.empty()) f.dir.write(c.existing, "old\r\n");
    if (c.tagFirst) logTagged(d, "E:\\007A\\A.ZIP       ");
    logDownloaded(d, twoFiles());
    logViewed(d, "E:\\007A\\A.ZIP       ");
    logRequestEntry(d, "E:\\007A\\B.ZIP       ");
    if (!c.tagFirst) logTagged(d, "E:\\007A\\A.ZIP       ");
    std::vector<std::string> expected = c.filesAfter;
    expected.push_back("Request.Log");
    std::sort(expected.begin(), expected.end());
    // Comparing the whole directory catches a second log under another spelling, which a search of
    // the expected file alone would miss.
    EXPECT_EQ(filesIn(f.dir.str()), expected) << c.what;
    std::string log = f.log(c.filesAfter[0]);
    EXPECT_NE(log.find("Tagged = E:\\007A\\A.ZIP"), std::string::npos) << c.what;
    EXPECT_NE(log.find("downloaded files:"), std::string::npos) << c.what;
    EXPECT_NE(log.find("Viewed = "), std::string::npos) << c.what;
    EXPECT_NE(log.find("E:\\007A\\B.ZIP"), std::string::npos) << c.what;
    if (!c.existing.empty()) {
      // The old text must still lead the file, which shows that entries are appended and the log
      // is not started afresh.
      EXPECT_EQ(log.substr(0, 5), "old\r\n") << c.what;
    }
  }
}

TEST(ActivityLogTest, AnUnwritableLogGoesToTheTrapAndKeepsTheHeadingForLater) {
  ActionFixture f;
  Door& d = *f.door;
  // Appending fails here because the directory does not exist. The flag has to stay at 1 so that
  // the first entry that does get written opens with the separator.
  d.config.homeDir = f.dir.str() + "/missing";
  logTagged(d, "E:\\007A\\GAME.ZIP    ");
  EXPECT_EQ(d.call.errorCount, 1);
  EXPECT_EQ(d.call.activityLogFresh, 1);
  std::filesystem::create_directory(d.config.homeDir);
  logTagged(d, "E:\\007A\\GAME.ZIP    ");
  EXPECT_EQ(f.dir.read("missing/ACTIVITY.LOG").substr(0, 80), kSep.substr(0, 78) + "\r\n");
}

// A log that cannot be appended to is named, with the reason, under the
// classic line.
TEST(ActivityLogTest, AnUnwritableLogIsNamedWithItsReason) {
  ActionFixture f;
  Door& d = *f.door;
  // A directory in the log's place makes the open for writing fail whatever rights the test runs
  // with, root included.
  std::filesystem::create_directory(f.dir.path() / "ACTIVITY.LOG");
  logTagged(d, "E:\\007A\\GAME.ZIP    ");
  EXPECT_EQ(d.call.errorCount, 1);
  std::string log = f.dir.read("ERROR.LOG");
  EXPECT_NE(log.find("Unknown error 75\r\n  File " + f.dir.str() + "/ACTIVITY.LOG: Is a directory\r\n"),
            std::string::npos)
      << log;
}

// Another node that holds the home directory's lock for good (while it
// makes a log) delays the first entry by the door's lock wait, no more: the
// entry goes to the trap and the call goes on.
TEST(ActivityLogTest, AHomeDirectoryLockedElsewhereIsWaitedForBounded) {
  ActionFixture f;
  Door& d = *f.door;
  // flock belongs to the open file description, so a second open in this same process conflicts
  // just as another node's would.
  int other = ::open(f.dir.str().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  std::int64_t start = f.clock.monotonicMs();
  logTagged(d, "E:\\007A\\GAME.ZIP    ");
  EXPECT_EQ(d.call.errorCount, 1);
  EXPECT_GE(f.clock.monotonicMs() - start, 5000);  // the door's lock wait
  EXPECT_FALSE(f.dir.exists("ACTIVITY.LOG"));
  ::close(other);
  // Closing the descriptor released the lock, so the same call now succeeds and creates the log.
  logTagged(d, "E:\\007A\\GAME.ZIP    ");
  EXPECT_TRUE(f.dir.exists("ACTIVITY.LOG"));
}

// Four nodes append at once, sharing off as on: every entry arrives whole.
TEST(ActivityLogTest, FourNodesAppendingAtOnceLoseAndMixNothing) {
  constexpr int kNodes = 4, kEntries = 1000;
  ActionFixture f;
  Door& d = *f.door;
  d.config.shareMode = false;
  std::vector<pid_t> children;
  // Each child works on its own copy of the door, fresh flag included, so each node writes exactly
  // one separator, before its first entry.
  for (int node = 1; node <= kNodes; ++node) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      d.call.userName = "NODE" + std::to_string(node);
      TagList t;
      for (int i = 0; i < 3; ++i) t.entries.push_back("E:\\00" + std::to_string(node) + "A\\FILE" + std::to_string(i) + ".ZIP");
      // The child reports trapped errors through its exit status and leaves by _exit, which runs
      // no destructors, so the parent's fixture is not torn down by a child.
      for (int i = 0; i < kEntries; ++i) logDownloaded(d, t);
      ::_exit(d.call.errorCount == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::istringstream in(f.log("Activity.Log"));
  std::vector<std::string> all;
  for (std::string l; std::getline(in, l);) {
    // getline cuts at LF, so an intact line still ends in CR. An empty line or a missing CR means
    // that two writes were mixed.
    ASSERT_FALSE(l.empty());
    ASSERT_EQ(l.back(), '\r');
    l.pop_back();
    all.push_back(l);
  }
  std::map<int, int> entriesOf;
  std::size_t i = 0;
  // Separators may stand between any two entries, as the nodes start in no fixed order. An entry
  // is five lines: heading, time and three files, all of which must carry the same node number.
  while (i < all.size()) {
    if (all[i] == std::string(78, '-')) {
      ++i;
      continue;
    }
    ASSERT_EQ(all[i].substr(0, 4), "NODE") << "line " << i;
    int node = all[i][4] - '0';
    ASSERT_EQ(all[i], "NODE" + std::to_string(node) + " downloaded files:");
    ASSERT_LT(i + 4, all.size());
    ASSERT_EQ(all[i + 1], "Time = 14:05:09    Date = 03-03-1995");
    for (int k = 0; k < 3; ++k)
      ASSERT_EQ(all[i + 2 + k], "E:\\00" + std::to_string(node) + "A\\FILE" + std::to_string(k) + ".ZIP") << "line " << i;
    ++entriesOf[node];
    i += 5;
  }
  // Five lines for each of 1000 entries plus one separator make 5001 lines a node, 20004 for four.
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kNodes * (kEntries * 5 + 1)));
  for (int node = 1; node <= kNodes; ++node) EXPECT_EQ(entriesOf[node], kEntries) << node;
}

}  // namespace
}  // namespace kestamor
