/*
 * Runs a download on the test fakes, by a remote caller or from the local console, and checks the
 * copies of tagged files in HOME/WORK1: which are made, sent, left or removed, and what is shown,
 * logged and charged. A test puts files on the disc, tags them and queues keys on f.script; only
 * then does f.run play them. Hooks in the script and in f.services.sendFile look at the screen and
 * the work directory while the run is still going. The name tests at the end check how a tag entry
 * becomes a bare file name and that a climbing name touches nothing outside the work directory.
 */
#include "download/work_copy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "download/download_fixture.h"

namespace kestamor {
namespace {

using test::DownloadFixture;

TEST(WorkCopyTest, SecondOfThreeMissingIsReportedAndTheTransferGoesAhead) {
  DownloadFixture f;
  f.discFile("A.ZIP", "first file");
  f.discFile("C.ZIP", "third file");
  f.tag("A.ZIP", 10);
  // Tagged without a discFile, so this is the copy that fails.
  f.tag("B.ZIP", 20);
  f.tag("C.ZIP", 10);
  std::string shownLocally;
  // The row is read between the caller's keys, before later output can replace it. The two sides
  // get different texts: "Copy Error" from column 17 locally, "File Copy Error" from column 18 on
  // the line.
  f.script.remote("D").remote("Y").call([&] { shownLocally = f.door->term.screen.rowText(20, 17, 10); }).remote("N");
  f.run(1);
  EXPECT_EQ(shownLocally, "Copy Error");
  std::string sent = f.takeSent();
  // One joined search string, so the blanking of 48 columns, the text and the cursor's return must
  // follow each other with nothing between.
  EXPECT_NE(sent.find("\x1b[20;16f\x1b[1;37m" + std::string(48, ' ') + "\x1b[20;17f\x1b[1;37m\x1b[5mWorking..." +
                      "\x1b[20;17f\x1b[1;37m"),
            std::string::npos);
  EXPECT_NE(sent.find("\x1b[20;16f\x1b[1;37m" + std::string(48, ' ') + "\x1b[20;18f\x1b[1;37mFile Copy Error"),
            std::string::npos);
  std::string log = f.errorLog();
  EXPECT_NE(log.find("File copy error, with: B.ZIP 12-22-2026 10:00:"), std::string::npos) << log;
  EXPECT_NE(log.find("\r\n  File "), std::string::npos) << "the file copied from, on a second line: " << log;
  EXPECT_NE(log.find("B.ZIP: file not found\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("A.ZIP"), std::string::npos);
  // The missing file is left out: the sender gets the two others and the
  // end of their batch.
  ASSERT_EQ(f.sends.size(), 3u);
  EXPECT_EQ(f.sends[0].name, "A.ZIP");
  EXPECT_EQ(f.sends[1].name, "C.ZIP");
  // The count is of files really copied, 2 of the 3 tagged, and the end-of-batch call carries it
  // too.
  for (const auto& s : f.sends) EXPECT_EQ(s.batchFiles, 2);
}

TEST(WorkCopyTest, CopiesKeepTheirBytesAndLoseTheirAttributes) {
  DownloadFixture f;
  f.discFile("RO.TXT", "read only on the disc");
  ::chmod((f.dir.str() + "/DISC/001A/RO.TXT").c_str(), 0444);
  f.tag("RO.TXT", 21);
  std::string copied;
  bool writable = false;
  f.services.sendFile = [&](Door&, std::string_view name, TransferMode, int) {
    // Looked at during the send, when the copy has to be there; the later end-of-batch call must
    // not overwrite the result.
    if (name == "RO.TXT" && copied.empty()) {
      copied = f.dir.read("HOME/WORK1/RO.TXT");
      writable = ::access((f.work() + "/RO.TXT").c_str(), W_OK) == 0;
    }
    return TransferResult::complete;
  };
  f.script.remote("D").remote("X").remote("N");
  f.run(1);
  EXPECT_EQ(copied, "read only on the disc");
  EXPECT_TRUE(writable);
}

// A call killed while its copies are out (nothing of the door ran after
// it) leaves them to the next call on the node, which removes what the door
// had noted there, ZUP.BAT's copy with them, and nothing else.
TEST(WorkCopyTest, TheNextCallOnTheNodeRemovesWhatAKilledCallLeft) {
  struct Case {
    const char* protocol;
    // Y sends through services.sendFile, Z through a child process; the snapshot hangs on both
    // hooks.
    std::int16_t descMode;
  } cases[] = {{"Y", 1}, {"Z", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.protocol);
    DownloadFixture f;
    f.dir.write("HOME/ZUP.BAT", "exit 0\n");
    f.dir.write("HOME/WORK1/SYSOP.TXT", "not the door's");
    f.tagOnDisc("A.ZIP", 10);
    f.tagOnDisc("B.ZIP", 20);
    std::vector<std::string> during;
    auto snapshot = [&] {
      // Only the first hook counts. A second copy into KILLED would fail on the files already
      // there.
      if (!during.empty()) return;
      for (const auto& e : std::filesystem::directory_iterator(f.work())) during.push_back(e.path().filename());
      // A directory iterator gives no fixed order. Sorted by bytes, the dot file comes first and
      // ZUP.BAT last, which is why it can simply be appended to the expected list.
      std::sort(during.begin(), during.end());
      // As a kill would: the door's own files stay as they are now.
      std::filesystem::copy(f.work(), f.dir.str() + "/KILLED");
    };
    f.services.sendFile = [&](Door&, std::string_view, TransferMode, int) {
      snapshot();
      return TransferResult::complete;
    };
    f.duringChild = snapshot;
    f.script.remote("D").remote(c.protocol).remote("N");
    f.run(c.descMode);
    std::vector<std::string> expected = {".kestamor-work", "A.ZIP", "B.ZIP", "SYSOP.TXT"};
    if (*c.protocol == 'Z') expected.push_back("ZUP.BAT");
    EXPECT_EQ(during, expected);

    // The next call on node 1 finds the work directory as the killed call left it.
    std::filesystem::remove_all(f.work());
    // The finished run has had its own chance to tidy up, so the snapshot replaces its directory.
    // The old one must be gone first, as a rename onto a directory with files in it fails.
    std::filesystem::rename(f.dir.str() + "/KILLED", f.work());
    Door& d = *f.door;
    // With workDir empty, WORK1 has to be found again from the node number.
    d.call.workDir.clear();
    d.call.nodeNumber = "1";
    clearWorkLeftovers(d);
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(f.work())) left.push_back(e.path().filename());
    EXPECT_EQ(left, (std::vector<std::string>{"SYSOP.TXT"}));
    EXPECT_EQ(f.dir.read("HOME/ZUP.BAT"), "exit 0\n");
  }
}

TEST(WorkCopyTest, EveryCopyFailingSkipsTheTransferAndChargesNothing) {
  DownloadFixture f;
  f.door->call.doorSysLines[47] = "2";
  f.tag("GONE1.ZIP", 10);
  f.tag("GONE2.ZIP", 20);
  f.script.remote("D").remote("Y");
  f.run(1);
  EXPECT_EQ(f.takeSent().find("Auto Log Off"), std::string::npos);
  EXPECT_TRUE(f.sends.empty());
  // Unlike a finished local copy, a run that copied nothing keeps its tags.
  EXPECT_EQ(f.door->tags.count(), 2);
  EXPECT_EQ(f.door->call.filesAvailable, 10);
  EXPECT_EQ(f.door->call.bytesAvailable, "5000000");
  EXPECT_EQ(f.door->call.doorSysLines[47], "2");
}

TEST(WorkCopyTest, AMissingWorkDirectoryIsMade) {
  DownloadFixture f;
  ASSERT_FALSE(f.dir.exists("HOME/WORK1"));
  f.discFile("A.ZIP", "aaa");
  f.tag("A.ZIP", 3);
  bool there = false;
  f.services.sendFile = [&](Door&, std::string_view, TransferMode, int) {
    // The hook also runs for the end of the batch, so one sighting of the copy is enough.
    there = there || f.dir.read("HOME/WORK1/A.ZIP") == "aaa";
    return TransferResult::complete;
  };
  f.script.remote("D").remote("Y").remote("N");
  f.run(1);
  EXPECT_TRUE(there);
  EXPECT_EQ(f.errorLog(), "");
}

TEST(LocalCopyRunTest, CopiesStayAndNothingIsCharged) {
  DownloadFixture f(false);
  // Switched on so that the missing ACTIVITY.LOG below is due to the local run and not to the
  // setting.
  f.door->config.activityLog = 1;
  f.door->call.filesAvailable = 9999;
  f.door->call.bytesAvailable = "99999000";
  f.door->call.doorSysLines[47] = "2";
  f.discFile("A.ZIP", "aaa");
  f.discFile("C.ZIP", "ccc");
  f.tag("A.ZIP", 3);
  f.tag("B.ZIP", 3);
  f.tag("C.ZIP", 3);
  std::string failure, done;
  // Starting at -1 tells a hook that never ran from a count of no beeps.
  int beepsAtFailure = -1, beepsAtDone = -1;
  // Both texts start at row 20, column 17, so the failure is read first and "Done!" only after the
  // wait.
  f.script.local("D")
      .call([&] {
        failure = f.door->term.screen.rowText(20, 17, 27);
        beepsAtFailure = f.console.beeps;
      })
      .wait(3000)
      .call([&] {
        done = f.door->term.screen.rowText(20, 17, 5);
        beepsAtDone = f.console.beeps;
      });
  f.run(1);
  EXPECT_EQ(failure, "File copy ERROR, with:B.ZIP");
  EXPECT_EQ(done, "Done!");
  // The console's bell sounds with the failure and with "Done!".
  EXPECT_EQ(beepsAtFailure, 1);
  EXPECT_EQ(beepsAtDone, 2);
  EXPECT_EQ(f.dir.read("HOME/WORK1/A.ZIP"), "aaa");
  EXPECT_EQ(f.dir.read("HOME/WORK1/C.ZIP"), "ccc");
  EXPECT_EQ(f.door->tags.count(), 0);
  // All 3 x 3 tagged bytes are taken off, those of the failed B.ZIP included.
  EXPECT_EQ(f.door->tags.byteTotal, 0);
  EXPECT_EQ(f.door->call.filesAvailable, 9999);
  EXPECT_EQ(f.door->call.bytesAvailable, "99999000");
  EXPECT_EQ(f.door->call.doorSysLines[47], "2");
  EXPECT_FALSE(f.dir.exists("HOME/ACTIVITY.LOG"));
  EXPECT_TRUE(f.sends.empty());
  EXPECT_NE(f.errorLog().find("File copy error, with: B.ZIP "), std::string::npos);
}

// A work directory that cannot be made is named with the reason.
TEST(WorkCopyTest, AWorkDirectoryThatCannotBeMadeIsLoggedWithTheReason) {
  DownloadFixture f;
  std::filesystem::remove_all(f.work());
  // A plain file of the same name keeps the directory from being made.
  f.dir.write("HOME/WORK1", "a file where the folder belongs");
  f.discFile("A.ZIP", "first file");
  f.tag("A.ZIP", 10);
  f.script.remote("D").remote("Y").remote("N");
  f.run(1);
  std::string log = f.errorLog();
  EXPECT_NE(log.find("Work directory "), std::string::npos) << log;
  EXPECT_NE(log.find("WORK1: Not a directory\r\n"), std::string::npos) << log;
}

TEST(LocalCopyRunTest, NothingTaggedSaysDoneAtOnce) {
  DownloadFixture f(false);
  std::string done;
  f.script.local("d").call([&] { done = f.door->term.screen.rowText(20, 17, 5); });
  f.run(0);
  EXPECT_EQ(done, "Done!");
  EXPECT_EQ(f.console.beeps, 1);
}

TEST(WorkNameTest, BareNamesOfEntries) {
  // The name is what follows the last backslash, cut at a NUL and without trailing blanks:
  // "..\..\X.ZIP" gives "X.ZIP", which may be used. A forward slash does not split, so
  // "../../X.ZIP" stays whole and is refused, as are an empty name, "." and "..". The entry with a
  // NUL needs its explicit length of 20, or the string would end at the NUL before the test began.
  struct Case {
    std::string entry, name;
    bool safe;
  } cases[] = {
      {"E:\\007A\\GAME.ZIP    ", "GAME.ZIP", true},
      {"E:\\012A\\LONGNAME.TXT", "LONGNAME.TXT", true},
      {"E:\\007A\\A.ZIP", "A.ZIP", true},  // a name hit of the search: no blanks
      {"E:\\012A\\AB.C", "AB.C", true},
      {"C:\\WORK1\\KESTA1.ZIP", "KESTA1.ZIP", true},
      {std::string("E:\\007A\\AB\0CD.ZIP    ", 20), "AB", true},
      {"E:\\007A\\            ", "", false},
      {"E:\\007A\\../../X.ZIP ", "../../X.ZIP", false},
      {"E:\\007A\\\\..\\..\\X.ZIP", "X.ZIP", true},
      {"E:\\007A\\..\\..\\..  ", "..", false},
      {"E:\\007A\\..          ", "..", false},
      {"E:\\007A\\.           ", ".", false},
      {"E:\\007A\\A/B.ZIP     ", "A/B.ZIP", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tagEntryFileName(c.entry), c.name) << c.entry;
    EXPECT_EQ(staysInWorkDir(tagEntryFileName(c.entry)), c.safe) << c.entry;
  }
}

// A name that climbs out of the work directory copies, sends and deletes
// nothing outside it, in every mode.
TEST(WorkNameTest, ClimbingNamesNeverLeaveTheWorkDirectory) {
  struct Case {
    const char* what;
    std::int16_t descMode;
    const char* protocol;
  } cases[] = {{"copied files", 1, "Y"}, {"straight from the disc", 0, "X"}, {"external Zmodem", 0, "Z"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DownloadFixture f;
    f.dir.write("HOME/ZUP.BAT", "exit 0\n");
    f.dir.write("HOME/X.ZIP", "the sysop's own file");
    f.dir.write("DISC/X.ZIP", "from the disc");
    f.discFile("A.ZIP", "aaa");
    f.tag("A.ZIP", 3);
    // Pushed directly as a raw entry. From WORK1 the name leads to HOME/X.ZIP, from 001A to
    // DISC/X.ZIP, and both exist, so a climb would find a real file. The 13 added below is the
    // size of the disc's one.
    f.door->tags.entries.push_back("E:\\001A\\../X.ZIP    ");
    f.door->tags.byteTotal += 13;
    // The real sender's count of calls, back to 0 after the end-of-batch call.
    f.services.sendFile = [&](Door& d, std::string_view name, TransferMode, int batchFiles) {
      f.sends.push_back({std::string(name), TransferMode::ymodem, batchFiles});
      d.sender.batchCallCount = static_cast<std::int16_t>(d.sender.batchCallCount + 1);
      // With one file the calls count 1, then 2, which is past batchFiles and returns to 0. Had
      // the climbing name been counted in the batch, the count would stay at 2.
      if (d.sender.batchCallCount > batchFiles) d.sender.batchCallCount = 0;
      return TransferResult::complete;
    };
    // A path through WORK1/.. resolves only if WORK1 exists; without it a climb would fail by
    // itself and prove nothing.
    std::filesystem::create_directories(f.dir.path() / "HOME" / "WORK1");
    f.script.remote("D").remote(c.protocol).remote("N");
    f.run(c.descMode);
    EXPECT_EQ(f.dir.read("HOME/X.ZIP"), "the sysop's own file");
    EXPECT_EQ(f.door->sender.batchCallCount, 0);  // the next batch counts from the start
    // The climbing name is left out like a file that is not there.
    for (const auto& s : f.sends) {
      EXPECT_EQ(s.name.find(".."), std::string::npos) << s.name;
      EXPECT_EQ(s.batchFiles, 1);
    }
    // External Zmodem gets its names as arguments of the child process, not through sendFile.
    for (const auto& ch : f.children)
      for (const auto& a : ch.argv) EXPECT_EQ(a.find(".."), std::string::npos) << a;
  }
}

}  // namespace
}  // namespace kestamor
