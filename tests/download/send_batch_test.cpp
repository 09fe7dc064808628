#include "download/send_batch.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "download/download_fixture.h"
#include "download/download_window.h"
#include "core/minute_tick.h"
#include "core/status_bar.h"
#include "download/sender_file.h"
#include "platform/fs/dos_codes.h"
#include "support/disc_images.h"

namespace kestamor {
namespace {

using test::DownloadFixture;

const std::string kAbort = std::string(8, '\x18') + std::string(5, '\x08');

TEST(SendBatchTest, AutoLogOffAnswerIsKeptAndOtherKeysWait) {
  struct Case {
    std::vector<std::string> keys;
    std::int16_t autoLogoff;
  } cases[] = {
      {{"Y"}, 1}, {{"y"}, 1}, {{"N"}, 0}, {{"n"}, 0}, {{"x", "\x1b", "\r", "y"}, 1},
  };
  for (const Case& c : cases) {
    DownloadFixture f;
    f.door->call.autoLogoff = 7;
    f.tagOnDisc("A.ZIP", 100);
    f.script.remote("D").remote("Y");
    for (const std::string& k : c.keys) f.script.remote(k);
    f.run(0);
    EXPECT_EQ(f.door->call.autoLogoff, c.autoLogoff);
    EXPECT_TRUE(f.script.exhausted());
  }
}

TEST(SendBatchTest, QuestionAndAnnouncementOnTheCallersScreen) {
  DownloadFixture f;
  f.tagOnDisc("A.ZIP", 100);
  std::string localAsk, localReady;
  f.script.remote("D").remote("G").call([&] { localAsk = f.door->term.screen.rowText(20, 18, 18); }).remote("N");
  f.services.sendFile = [&](Door& d, std::string_view, TransferMode, int) {
    localReady = d.term.screen.rowText(20, 18, 20);
    return TransferResult::complete;
  };
  f.run(0);
  std::string sent = f.takeSent();
  const std::string b48(48, ' ');
  EXPECT_NE(sent.find("\x1b[20;16f\x1b[1;37m" + b48 + "\x1b[20;18f\x1b[1;37mAuto Log Off (y/n)" +
                      "\x1b[20;16f\x1b[1;37m" + b48 + "\x1b[20;18f\x1b[1;37m\x1b[5mReady to Transmit!  " +
                      "\x1b[0;35m\x1b[20;18f\x1b[1;37m\x1b[0;40m"),
            std::string::npos);
  EXPECT_EQ(localAsk, "Auto Log Off (y/n)");
  EXPECT_EQ(localReady, "Ready to Transmit!  ");
}

TEST(SendBatchTest, StraightFromTheDiscSendsEntriesAsStoredThenTheEndMarker) {
  struct Case {
    const char* key;
    TransferMode mode;
  } cases[] = {{"X", TransferMode::xmodem1k}, {"y", TransferMode::ymodem}, {"g", TransferMode::ymodemG}};
  for (const Case& c : cases) {
    DownloadFixture f;
    f.tagOnDisc("A.ZIP", 100);
    f.tagOnDisc("LONGNAME.TXT", 200);
    f.script.remote("D").remote(c.key).remote("N");
    f.run(0);
    ASSERT_EQ(f.sends.size(), 3u);
    EXPECT_EQ(f.sends[0].name, "E:\\001A\\A.ZIP       ");
    EXPECT_EQ(f.sends[1].name, "E:\\001A\\LONGNAME.TXT");
    EXPECT_EQ(f.sends[2].name, "\"\"");
    for (const auto& s : f.sends) {
      EXPECT_EQ(s.mode, c.mode);
      EXPECT_EQ(s.batchFiles, 2);
    }
    EXPECT_EQ(f.door->tags.count(), 0);
    EXPECT_EQ(f.door->call.filesAvailable, 8);
    EXPECT_EQ(f.door->call.bytesAvailable, "4999700");
  }
}

TEST(SendBatchTest, WorkCopiesAreSentByBareNameFromTheWorkDirectory) {
  DownloadFixture f;
  f.discFile("A.ZIP", "aaaa");
  f.discFile("B.ZIP", "bbbbbb");
  f.tag("A.ZIP", 4);
  f.tag("B.ZIP", 6);
  std::vector<std::string> seen;
  f.services.sendFile = [&](Door& d, std::string_view name, TransferMode, int) {
    seen.push_back(std::string(name));
    // Copied and findable from the current directory when the sender runs.
    if (name == "A.ZIP") {
      EXPECT_TRUE(d.fs.fileExists(std::string(name)));
    }
    return TransferResult::complete;
  };
  f.script.remote("D").remote("X").remote("N");
  f.run(1);
  // The third call is the end of the batch. With work copies it repeats the last file's name,
  // where a batch straight from the disc passes a pair of quotes.
  EXPECT_EQ(seen, (std::vector<std::string>{"A.ZIP", "B.ZIP", "B.ZIP"}));
  // Settled: the copies are gone, the allowances charged.
  EXPECT_FALSE(f.dir.exists("HOME/WORK1/A.ZIP"));
  EXPECT_FALSE(f.dir.exists("HOME/WORK1/B.ZIP"));
  EXPECT_EQ(f.door->call.filesAvailable, 8);
  EXPECT_EQ(f.door->tags.count(), 0);
}

// A batch stopped by a failed call: what arrived before it is charged and
// leaves the tag list; the rest stays tagged, uncharged. The receiver is
// sent the abort.
TEST(SendBatchTest, ASecondOfThreeFailingChargesTheFirstInEachMode) {
  for (std::int16_t mode : {1, 0}) {
    SCOPED_TRACE(mode);
    DownloadFixture f;
    f.door->call.doorSysLines[47] = "2";
    f.door->call.doorSysLines[29] = "40";
    f.door->call.doorSysLines[49] = "900";
    f.tagOnDisc("A.ZIP", 1000);
    f.tagOnDisc("B.ZIP", 2000);
    f.tagOnDisc("C.ZIP", 3000);
    f.sendResults = {TransferResult::complete, TransferResult::cancelled};
    f.script.remote("D").remote("Y").remote("N");
    f.run(mode);
    EXPECT_EQ(f.sends.size(), 2u);
    EXPECT_EQ(f.door->tags.entries, (std::vector<std::string>{f.entryFor("B.ZIP"), f.entryFor("C.ZIP")}));
    EXPECT_EQ(f.door->tags.byteTotal, 5000);
    EXPECT_EQ(f.door->call.filesAvailable, 9);
    EXPECT_EQ(f.door->call.bytesAvailable, "4999000");
    EXPECT_EQ(f.door->call.doorSysLines[47], "3");
    EXPECT_EQ(f.door->call.doorSysLines[29], "41");
    EXPECT_EQ(f.door->call.doorSysLines[49], "901");
    // No work copy is left behind.
    for (const char* n : {"A.ZIP", "B.ZIP", "C.ZIP"}) EXPECT_FALSE(f.dir.exists(std::string("HOME/WORK1/") + n)) << n;
    std::string log = f.errorLog();
    if (mode == 1) {
      EXPECT_NE(log.find("File Transfer error with: " + f.work() + "\\B.ZIP 12-22-2026 10:00:"), std::string::npos) << log;
    } else {
      EXPECT_NE(log.find("File Transfer error with: E:\\001A\\B.ZIP       "), std::string::npos) << log;
    }
    // Under it, the file and what went wrong.
    EXPECT_NE(log.find("\r\n  File "), std::string::npos) << log;
    EXPECT_NE(log.find("B.ZIP: the receiver cancelled it\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("A.ZIP"), std::string::npos);
    std::string sent = f.takeSent();
    EXPECT_NE(sent.find(kAbort), std::string::npos);
  }
}

TEST(SendBatchTest, FirstFileFailingStraightFromTheDiscSettlesNothing) {
  DownloadFixture f;
  f.tagOnDisc("A.ZIP", 1000);
  f.door->call.doorSysLines[47] = " 2x";
  f.sendResults = {TransferResult::timeOut};
  f.script.remote("D").remote("Y").remote("N");
  f.run(0);
  EXPECT_EQ(f.sends.size(), 1u);
  EXPECT_EQ(f.door->tags.count(), 1);
  EXPECT_EQ(f.door->call.filesAvailable, 10);
  EXPECT_EQ(f.door->call.doorSysLines[47], " 2x");  // not even rewritten
}

// The caller's receiver has what it wanted and the line drops before the
// door has its last reply (or a hang-up signal comes mid-batch): the board
// still learns what was sent, ACTIVITY.LOG names just that, and no work copy
// stays behind, also of a batch of which nothing arrived.
TEST(SendBatchTest, ACallEndingDuringTheBatchChargesWhatWasSent) {
  struct Case {
    const char* name;
    std::int16_t descMode;
    std::size_t hangUpAtCall;  // 1-based sendFile call during which the line drops
    int arrived;               // files that had arrived by then: only they are charged
    const char* kilobytes;     // DOOR.SYS line 49 afterwards
    bool signal = false;       // a hang-up signal (SIGTERM, SIGHUP) in place of the carrier
  } cases[] = {
      {"work copies, during the end-of-batch call", 1, 3, 2, "904"},
      {"straight from the disc, during the end-of-batch call", 0, 3, 2, "904"},
      // A.ZIP arrived, its 13 bytes as sent; B.ZIP stays tagged.
      {"work copies, during the second file", 1, 2, 1, "901"},
      {"straight from the disc, during the first file", 0, 1, 0, "900"},
      {"work copies, during the first file", 1, 1, 0, "900"},
      {"work copies, a signal during the first file", 1, 1, 0, "900", true},
      {"work copies, a signal during the second file", 1, 2, 1, "901", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DownloadFixture f;
    for (const char* n : {"A.ZIP", "B.ZIP"}) f.discFile(n, std::string("data of ") + n);
    f.tag("A.ZIP", 1000);
    f.tag("B.ZIP", 2500);
    Door& d = *f.door;
    f.dir.write("NODE1/DOOR.SYS", "");
    d.call.doorSysPath = f.dir.str() + "/NODE1/DOOR.SYS";
    d.call.doorSysRead = true;
    d.call.doorSysLines[29] = "40";
    d.call.doorSysLines[47] = "2";
    d.call.doorSysLines[49] = "900";
    f.services.sendFile = [&](Door& door, std::string_view name, TransferMode mode, int batchFiles) {
      f.sends.push_back({std::string(name), mode, batchFiles});
      if (f.sends.size() == c.hangUpAtCall) {
        if (c.signal)
          door.hangupRequested = [] { return true; };
        else
          f.line->hangUpNow();
        door.checkpoint();  // as the sender's next wait would
      }
      return TransferResult::complete;
    };
    f.script.remote("D").remote("Y").remote("N");
    EXPECT_TRUE(f.runUntilEnd([&] { f.run(c.descMode); }));
    EXPECT_EQ(f.sends.size(), c.hangUpAtCall);
    std::string doorSys = f.dir.read("NODE1/DOOR.SYS");
    std::string lines[53];
    for (std::size_t at = 0, n = 1; n <= 52; ++n) {
      std::size_t end = doorSys.find("\r\n", at);
      lines[n] = doorSys.substr(at, end - at);
      at = end + 2;
    }
    EXPECT_EQ(lines[29], std::to_string(40 + c.arrived));
    EXPECT_EQ(lines[47], std::to_string(2 + c.arrived));
    EXPECT_EQ(lines[49], c.kilobytes);
    EXPECT_EQ(d.tags.count(), 2 - c.arrived);
    EXPECT_FALSE(f.dir.exists("HOME/WORK1/A.ZIP"));
    EXPECT_FALSE(f.dir.exists("HOME/WORK1/B.ZIP"));
    std::string activity = f.dir.exists("HOME/Activity.Log") ? f.dir.read("HOME/Activity.Log") : "";
    EXPECT_EQ(activity.find("downloaded files:") != std::string::npos, c.arrived > 0) << activity;
    EXPECT_EQ(activity.find("\\A.ZIP") != std::string::npos, c.arrived > 0) << activity;
    EXPECT_EQ(activity.find("\\B.ZIP") != std::string::npos, c.arrived > 1) << activity;
    EXPECT_FALSE(d.beforeDropFiles);
  }
}

// The download entry is written once the batch is settled and names exactly
// the files that were charged: none for a batch that failed at its first
// file, was cancelled, or whose ZUP.BAT ended with an error.
TEST(SendBatchTest, ActivityLogNamesTheChargedFilesOnly) {
  struct Case {
    const char* name;
    const char* protocol;
    std::int16_t descMode;
    std::vector<TransferResult> results;  // of the built-in sender, by call
    int zupStatus;                        // of ZUP.BAT
    std::vector<std::string> logged;      // the files of the entry; none: no entry
  } cases[] = {
      {"every file sent", "Y", 0, {}, 0, {"A.ZIP", "B.ZIP", "C.ZIP"}},
      {"the second of three cancelled", "Y", 1, {TransferResult::complete, TransferResult::cancelled}, 0, {"A.ZIP"}},
      {"the first file timed out", "X", 0, {TransferResult::timeOut}, 0, {}},
      {"cancelled at once", "G", 1, {TransferResult::cancelled}, 0, {}},
      {"ZUP.BAT succeeded", "Z", 0, {}, 0, {"A.ZIP", "B.ZIP", "C.ZIP"}},
      {"ZUP.BAT ended with an error", "Z", 0, {}, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DownloadFixture f;
    f.dir.write("HOME/ZUP.BAT", "exit 0\n");
    for (const char* n : {"A.ZIP", "B.ZIP", "C.ZIP"}) f.tagOnDisc(n, 100);
    f.sendResults = c.results;
    f.childStatus = c.zupStatus;
    f.script.remote("D").remote(c.protocol).remote("N");
    f.run(c.descMode);
    std::string expected;
    if (!c.logged.empty()) {
      expected = std::string(78, '-') + "\r\nJOHN DOE downloaded files:\r\nTime = hh:mm:ss    Date = 12-22-2026\r\n";
      for (const std::string& n : c.logged) expected += f.entryFor(n) + "\r\n";
    }
    std::string log = f.dir.exists("HOME/Activity.Log") ? f.dir.read("HOME/Activity.Log") : "";
    // The time is the settling's, after the transfer's pauses.
    if (std::size_t at = log.find("Time = "); at != std::string::npos) log.replace(at + 7, 8, "hh:mm:ss");
    EXPECT_EQ(log, expected);
    EXPECT_EQ(f.door->call.activityLogFresh, c.logged.empty() ? 1 : 0);
  }
}

// The image a send reads from is cut short under it (a copy over it, a full
// disc): the sender's run-time error alone says nothing; a second line names
// the image, the file and what happened. A send that fails for another
// reason gets no such line.
TEST(SendBatchTest, AnImageCutShortUnderASendIsSaidWithTheImageAndTheFile) {
  for (bool cut : {true, false}) {
    SCOPED_TRACE(cut ? "cut short" : "cancelled by the caller");
    DownloadFixture f;
    f.discFile("BIG.ZIP", std::string(300000, 'b'));
    const std::filesystem::path iso = f.dir.path() / "disc.iso";
    std::string why;
    ASSERT_TRUE(test::makeIso(f.dir.path() / "DISC", iso, test::IsoKind::joliet, &why)) << why;
    std::filesystem::remove(f.dir.path() / "dosdevices" / "e:");
    std::filesystem::create_symlink(iso, f.dir.path() / "dosdevices" / "e:");
    f.tag("BIG.ZIP", 300000);
    // As the real sender does: the file opened, then a read that fails is
    // the error trap's with its run-time error.
    f.services.sendFile = [&](Door& door, std::string_view name, TransferMode mode, int batchFiles) {
      f.sends.push_back({std::string(name), mode, batchFiles});
      SenderFile file;
      EXPECT_EQ(file.open(door.fs, name), SenderFile::OpenResult::opened);
      if (!cut) return TransferResult::cancelled;
      std::filesystem::resize_file(iso, 20 * 2048);
      std::vector<unsigned char> buf(4096);
      while (file.read(buf.data(), buf.size()) > 0) {
      }
      door.trap(runTimeErrorFor(file.error()));
      return TransferResult::noSuchFile;
    };
    f.script.remote("D").remote("Y").remote("N");
    f.run(0);
    std::string log = f.errorLog();
    const std::string told = "Disc image " + iso.string() + " ends before the file does: E:\\001A\\BIG.ZIP 12-22-2026 ";
    if (cut) {
      std::size_t first = log.find("Unknown error 57\r\n");
      std::size_t second = log.find("File Transfer error with: E:\\001A\\BIG.ZIP     \r\n");
      std::size_t third = log.find(told);
      EXPECT_NE(first, std::string::npos) << log;
      EXPECT_LT(first, second) << log;
      EXPECT_NE(third, std::string::npos) << log;
      EXPECT_LT(second, third) << log;
    } else {
      EXPECT_EQ(log.find("ends before"), std::string::npos) << log;
    }
    EXPECT_EQ(f.door->tags.count(), 1);
  }
}

TEST(SendBatchTest, UnknownDescriptionModeSendsStraightFromTheDisc) {
  DownloadFixture f;
  f.tagOnDisc("A.ZIP", 1000);
  f.script.remote("D").remote("Y").remote("N");
  f.run(2);
  ASSERT_EQ(f.sends.size(), 2u);
  EXPECT_EQ(f.sends[0].name, f.entryFor("A.ZIP"));
  EXPECT_EQ(f.door->tags.count(), 0);
}

TEST(SettleTest, AllowancesAndDropFileCountersAreRaised) {
  DownloadFixture f;
  f.door->call.doorSysLines[47] = "2";
  f.door->call.doorSysLines[29] = "40";
  f.door->call.doorSysLines[49] = "900";
  f.tagOnDisc("A.ZIP", 1000000);
  f.tagOnDisc("B.ZIP", 200000);
  f.tagOnDisc("C.ZIP", 34567);
  f.script.remote("D").remote("Y").remote("N");
  f.run(0);
  EXPECT_EQ(f.door->call.filesAvailable, 7);
  EXPECT_EQ(f.door->call.bytesAvailable, "3765433");
  EXPECT_EQ(f.door->call.doorSysLines[47], "5");
  EXPECT_EQ(f.door->call.doorSysLines[29], "43");
  EXPECT_EQ(f.door->call.doorSysLines[49], "2135");  // 1234567 bytes count 1235 kilobytes
  EXPECT_EQ(f.door->tags.count(), 0);
  EXPECT_EQ(f.door->tags.byteTotal, 0);
}

// The sysop's bar under the window shows, once it closes, what the window
// showed last: the allowances after the charge and the minutes that ticked
// away while it was open, not the bar saved with the screen before it.
TEST(SettleTest, TheStatusBarShowsTheAllowancesAndMinutesTheWindowLeft) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    int sendFails;  // -1: every file arrives
    const char* bar;
  } cases[] = {
      {"charged", {"D", "Y", "N"}, -1, "44 Minutes Remaining      Bytes Avail: 4998800      Files Avail:  8"},
      {"one of two charged", {"D", "Y", "N"}, 1, "44 Minutes Remaining      Bytes Avail: 4999000      Files Avail:  9"},
      {"nothing charged", {"M"}, -1, "44 Minutes Remaining      Bytes Avail: 5000000      Files Avail:  10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DownloadFixture f;
    f.door->config.idleLimit = 10;
    f.door->call.timeLimit = 60;
    f.door->call.minutesLeft = 45;
    f.door->call.minutesLeftText = "45";
    f.tagOnDisc("A.ZIP", 1000);
    f.tagOnDisc("B.ZIP", 200);
    if (c.sendFails >= 0) f.sendResults = {TransferResult::complete, TransferResult::cancelled};
    drawStatusBar(*f.door);
    f.door->term.localAt(23, 27);
    f.script.call([&] { minuteTick(*f.door); });  // a minute passes in the window
    for (const std::string& k : c.keys) f.script.remote(k);
    f.run(0);
    EXPECT_EQ(f.row(25).substr(1, std::string(c.bar).size()), c.bar);
    EXPECT_EQ(f.door->term.screen.cursorRow, 23);  // the screen below goes on where it was
    EXPECT_EQ(f.door->term.screen.cursorCol, 27);
  }
}

TEST(SettleTest, EmptyOrOddCountersStillAddUp) {
  DownloadFixture f;
  f.door->call.doorSysLines[47] = "32767";  // counted 64-bit: no wrap at 16 bits
  f.door->call.doorSysLines[29] = "";
  f.door->call.doorSysLines[49] = "  12abc";
  f.door->call.bytesAvailable = "99999000";
  f.tagOnDisc("A.ZIP", 500);
  f.script.remote("D").remote("Y").remote("N");
  f.run(0);
  EXPECT_EQ(f.door->call.doorSysLines[47], "32768");
  EXPECT_EQ(f.door->call.doorSysLines[29], "1");
  EXPECT_EQ(f.door->call.doorSysLines[49], "13");
  EXPECT_EQ(f.door->call.bytesAvailable, "99998500");
}

// Allowances and counters past 32 bits are charged and raised exactly.
TEST(SettleTest, LargeAllowancesAndCountersDoNotWrap) {
  DownloadFixture f;
  f.door->call.doorSysLines[47] = "40000";
  f.door->call.doorSysLines[29] = "4294967295";
  f.door->call.doorSysLines[49] = "2147483647";
  f.door->call.bytesAvailable = "2147484000";
  f.door->call.filesAvailable = 40000;
  f.tagOnDisc("A.ZIP", 500);
  f.script.remote("D").remote("Y").remote("N");
  f.run(0);
  EXPECT_EQ(f.door->call.doorSysLines[47], "40001");
  EXPECT_EQ(f.door->call.doorSysLines[29], "4294967296");
  EXPECT_EQ(f.door->call.doorSysLines[49], "2147483648");
  EXPECT_EQ(f.door->call.bytesAvailable, "2147483500");
  EXPECT_EQ(f.door->call.filesAvailable, 39999);
}

TEST(SettleTest, KilobytesCountEveryBegunThousand) {
  // Rounds up to whole thousands, not 1024s: 1000 gives 1 and 1001 gives 2. A negative size gives
  // 0, and 5000000001 gives 5000001, which needs 64 bits all the way through.
  struct Case {
    std::int64_t bytes, kilobytes;
  } cases[] = {{0, 0},      {1, 1},       {999, 1}, {1000, 1}, {1001, 2}, {1234567, 1235}, {2147483647, 2147484},
               {-5, 0},     {5000000001, 5000001}};
  for (const Case& c : cases) EXPECT_EQ(downloadedKilobytes(c.bytes), c.kilobytes) << c.bytes;
}

TEST(ZmodemTest, CommandLineIsSpeedPortAndBareNames) {
  DownloadFixture f;
  f.tag("A.ZIP", 1);
  f.tag("B.ZIP", 1);
  // Built directly, without running a download. The shell is named as the program, so ZUP.BAT
  // needs no execute permission, and the file names carry neither path nor padding.
  EXPECT_EQ(zupCommandLine(*f.door, f.door->tags),
            (std::vector<std::string>{"/bin/sh", "ZUP.BAT", "19200", "2", "A.ZIP", "B.ZIP"}));
}

TEST(ZmodemTest, RunsZupBatInTheWorkDirectoryOnTheLine) {
  DownloadFixture f;
  f.dir.write("HOME/ZUP.BAT", "sz \"$@\"\n");
  f.discFile("A.ZIP", "aaa");
  f.discFile("B.ZIP", "bbbb");
  f.tag("A.ZIP", 3);
  f.tag("B.ZIP", 4);
  bool zupInWorkDir = false, copiesThere = false;
  int suspendsDuring = 0;
  std::string nameRow, doingRow;
  // Runs at the moment the child would have the line. The state is noted here because settling
  // deletes the copies and ZUP.BAT before run() returns.
  f.duringChild = [&] {
    zupInWorkDir = f.dir.read("HOME/WORK1/ZUP.BAT") == "sz \"$@\"\n";
    copiesThere = f.dir.read("HOME/WORK1/B.ZIP") == "bbbb";
    // Suspends less resumes is 0 when the console is not suspended at this moment, even if it had
    // been earlier.
    suspendsDuring = f.console.suspends - f.console.resumes;
    nameRow = f.door->term.screen.rowText(1);
    doingRow = f.door->term.screen.rowText(2);
    // The receiver repeats its closing header after the sender has gone.
    for (char ch : std::string("**\x18" "B0800000000022d\r\x8a")) f.line->incoming.push_back(static_cast<unsigned char>(ch));
  };
  f.script.remote("D").remote("Z").remote("y");
  // Mode 0 would send straight from the disc with the other protocols; Zmodem makes work copies
  // all the same, as ZUP.BAT is given bare names.
  f.run(0);
  ASSERT_EQ(f.children.size(), 1u);
  EXPECT_EQ(f.children[0].argv, (std::vector<std::string>{"/bin/sh", "ZUP.BAT", "19200", "2", "A.ZIP", "B.ZIP"}));
  EXPECT_EQ(std::filesystem::path(f.children[0].options.directory), std::filesystem::path(f.work()));
  EXPECT_EQ(f.children[0].options.relay, nullptr);  // a line without the telnet layer is handed over as it is
  EXPECT_TRUE(zupInWorkDir);
  EXPECT_TRUE(copiesThere);
  // The sysop's console keeps the door's screen while the program runs.
  EXPECT_EQ(suspendsDuring, 0);
  EXPECT_EQ(nameRow, "JOHN DOE" + std::string(72, ' '));
  EXPECT_EQ(doingRow, "Zmodem transfer running" + std::string(57, ' '));
  // The closing header put on the line during the child must have been dropped before run()
  // returns.
  EXPECT_TRUE(f.line->incoming.empty());
  // Zmodem goes through the child alone; the built-in sender gets no call, not even for an end
  // marker.
  EXPECT_TRUE(f.sends.empty());
  // Settled: copies and ZUP.BAT deleted, both files charged.
  EXPECT_FALSE(f.dir.exists("HOME/WORK1/A.ZIP"));
  EXPECT_FALSE(f.dir.exists("HOME/WORK1/ZUP.BAT"));
  EXPECT_EQ(f.door->call.filesAvailable, 8);
  EXPECT_EQ(f.door->call.autoLogoff, 1);
  std::string sent = f.takeSent();
  EXPECT_NE(sent.find("\x1b[20;18f\x1b[0;35m"), std::string::npos);
}

TEST(ZmodemTest, EveryTagIsNamedInOneRunAndCharged) {
  DownloadFixture f;
  f.dir.write("HOME/ZUP.BAT", "exit 0\n");
  std::vector<std::string> names;
  for (int i = 1; i <= 9; ++i) {
    names.push_back("F" + std::to_string(i) + ".ZIP");
    f.discFile(names.back(), "file " + std::to_string(i));
    f.tag(names.back(), 100);
  }
  f.script.remote("D").remote("z").remote("n");
  f.run(1);
  ASSERT_EQ(f.children.size(), 1u);
  std::vector<std::string> argv{"/bin/sh", "ZUP.BAT", "19200", "2"};
  argv.insert(argv.end(), names.begin(), names.end());
  EXPECT_EQ(f.children[0].argv, argv);
  // Nine files of 100 bytes: 10 - 9 = 1 file left, and 5000000 - 900 = 4999100 bytes.
  EXPECT_EQ(f.door->call.filesAvailable, 1);
  EXPECT_EQ(f.door->call.bytesAvailable, "4999100");
  for (const std::string& n : names) EXPECT_FALSE(f.dir.exists("HOME/WORK1/" + n)) << n;
}

// No tick can run while ZUP.BAT has the line; the minutes it took are the
// caller's time, not idle time, and the batch is charged before any of the
// missed ticks can end the call.
TEST(ZmodemTest, ALongBatchIsNoIdleTimeAndIsChargedBeforeTheTicksRun) {
  struct Case {
    const char* name;
    int transferMinutes;
    std::int16_t idleLimit, minutesLeft;
    bool ends;
  } cases[] = {
      {"longer than the idle limit", 12, 10, 60, false},
      {"idle limit of one minute", 2, 1, 60, false},
      {"the caller's time runs out meanwhile", 12, 10, 15, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DownloadFixture f;
    f.dir.write("HOME/ZUP.BAT", "exit 0\n");
    f.discFile("A.ZIP", "aaa");
    f.discFile("B.ZIP", "bbb");
    f.tag("A.ZIP", 3);
    f.tag("B.ZIP", 3);
    f.door->config.idleLimit = c.idleLimit;
    f.door->call.minutesLeft = c.minutesLeft;
    f.door->call.idleMinutes = c.idleLimit - 1;  // a caller who had been reading for a while
    f.door->startMinuteTimer();
    f.duringChild = [&] { f.clock.advance(c.transferMinutes * 60000 + 30000); };
    f.script.remote("D").remote("Z").remote("N");
    bool ended = f.runUntilEnd([&] {
      f.run(0);
      f.door->checkpoint();  // the next screen's first look at the clock
    });
    EXPECT_EQ(ended, c.ends);
    EXPECT_EQ(f.door->call.exitReason, ExitReason::none);  // never for inactivity
    EXPECT_EQ(f.door->call.filesAvailable, 8);
    EXPECT_EQ(f.door->call.doorSysLines[47], "2");
    if (!c.ends) {
      EXPECT_EQ(f.door->call.elapsedMinutes, c.transferMinutes);
      EXPECT_EQ(f.door->call.minutesLeft, c.minutesLeft - c.transferMinutes);
      EXPECT_EQ(f.door->call.idleMinutes, 0);
    }
  }
}

// The door sees only ZUP.BAT's exit code: success charges the batch, and
// anything else (a failure, a signal, a batch file that could not run or is
// not there) charges nothing and keeps the tags for another try; the work
// copies go either way.
TEST(ZmodemTest, ChargedOnlyWhenZupBatReportsSuccess) {
  struct Case {
    const char* name;
    bool zupThere;
    // 129 is a shell's 128 + 1, for SIGHUP. The missing case has status 0, but no child runs to
    // return it.
    int status;  // what running ZUP.BAT gives; -1: it could not be run
    bool charged;
    // Part of the expected log entry; empty means the log must stay empty.
    const char* logged;
  } cases[] = {
      {"success", true, 0, true, ""},
      {"sz failed", true, 1, false, "ZUP.BAT ended with code 1, nothing charged "},
      {"stopped by a hang-up", true, 129, false, "ZUP.BAT ended with code 129, nothing charged "},
      {"could not be run", true, -1, false, "ZUP.BAT could not be run: "},
      {"missing", false, 0, false, "is missing -Ext Zmodem"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DownloadFixture f;
    if (c.zupThere) f.dir.write("HOME/ZUP.BAT", "exit 0\n");
    f.discFile("A.ZIP", "aaa");
    f.discFile("B.ZIP", "bbb");
    f.tag("A.ZIP", 3);
    f.tag("B.ZIP", 3);
    f.childStatus = c.status;
    f.script.remote("D").remote("Z").remote("N");
    f.run(0);
    // A missing ZUP.BAT is noticed before the shell is started, so no child is recorded.
    EXPECT_EQ(f.children.size(), c.zupThere ? 1u : 0u);
    EXPECT_EQ(f.door->tags.count(), c.charged ? 0 : 2);
    EXPECT_EQ(f.door->call.filesAvailable, c.charged ? 8 : 10);
    EXPECT_EQ(f.door->call.bytesAvailable, c.charged ? "4999994" : "5000000");
    EXPECT_EQ(f.door->call.doorSysLines[47], c.charged ? "2" : "");
    // Unlike a failed send of work copies, which leaves them in place, a failed Zmodem batch still
    // clears the work directory and keeps only the tags.
    EXPECT_FALSE(f.dir.exists("HOME/WORK1/A.ZIP"));
    EXPECT_FALSE(f.dir.exists("HOME/WORK1/ZUP.BAT"));
    if (*c.logged)
      EXPECT_NE(f.errorLog().find(c.logged), std::string::npos) << f.errorLog();
    else
      EXPECT_EQ(f.errorLog(), "");
  }
}

}  // namespace
}  // namespace kestamor

namespace kestamor {
namespace {

TEST(SendBatchTest, AWorkDirectoryOnAnotherDriveIsCurrentWhileSendingThenHomeAgain) {
  test::DownloadFixture f;
  std::filesystem::create_directories(f.dir.path() / "WDISK");
  // Drive letters are links in dosdevices, and the target is relative to that directory, so W:
  // leads to WDISK beside it while home stays on C:.
  std::filesystem::create_directory_symlink("../WDISK", f.dir.path() / "dosdevices" / "w:");
  f.door->config.homeDir = "C:\\HOME";
  f.door->call.workDir = "W:\\WORK1";
  f.discFile("A.ZIP", "aaaa");
  f.tag("A.ZIP", 4);
  char driveWhileSending = 0;
  bool found = false;
  f.services.sendFile = [&](Door& d, std::string_view name, TransferMode, int) {
    // Looks only during the first call, so the end-of-batch call cannot overwrite what was seen.
    if (driveWhileSending == 0) {
      driveWhileSending = d.fs.currentDriveLetter();
      found = d.fs.fileExists(std::string(name));
    }
    return TransferResult::complete;
  };
  f.script.remote("D").remote("Y").remote("N");
  f.run(1);
  EXPECT_EQ(driveWhileSending, 'W');
  EXPECT_TRUE(found);
  // Both the drive and the directory must be put back; restoring the directory alone would leave
  // W: current.
  EXPECT_EQ(f.door->fs.currentDriveLetter(), 'C');
  EXPECT_EQ(std::filesystem::path(f.door->fs.currentDir()), f.dir.path() / "HOME");
  EXPECT_FALSE(f.dir.exists("WDISK/WORK1/A.ZIP"));  // settled: the copy is gone
}

}  // namespace
}  // namespace kestamor

namespace kestamor {
namespace {

TEST(ZmodemTest, TheShellRunsZupBatWithItsArgumentsInTheWorkDirectory) {
  test::DownloadFixture f;
  // Writes what it was given next to the work directory, which is emptied.
  f.dir.write("HOME/ZUP.BAT", "printf '%s\\n' \"$0\" \"$@\" > ../args.txt\npwd >> ../args.txt\n");
  f.discFile("A.ZIP", "aaa");
  f.discFile("B.ZIP", "bbb");
  f.tag("A.ZIP", 3);
  f.tag("B.ZIP", 3);
  f.script.remote("D").remote("Z").remote("N");
  // Default services instead of the fixture's, so a real shell runs the script and its own output
  // shows the arguments and the directory.
  runDownload(*f.door, f.door->tags, 0, DownloadServices{});
  // Symbolic links in the fixture's path are resolved first, so that the text can match what pwd
  // prints.
  std::string work = std::filesystem::canonical(f.dir.path() / "HOME" / "WORK1").string();
  EXPECT_EQ(f.dir.read("HOME/args.txt"), "ZUP.BAT\n19200\n2\nA.ZIP\nB.ZIP\n" + work + "\n");
  EXPECT_FALSE(f.dir.exists("HOME/WORK1/ZUP.BAT"));
}

TEST(ZmodemTest, TheSampleZupBatIsTheShippedOne) {
  const std::filesystem::path source = KESTAMOR_SOURCE_DIR;
  std::ifstream a(source / "examples" / "ZUP.BAT", std::ios::binary);
  std::ifstream b(source / "examples" / "start" / "HOME" / "ZUP.BAT", std::ios::binary);
  std::stringstream sa, sb;
  sa << a.rdbuf();
  sb << b.rdbuf();
  // Two files that could not be opened would both read as empty and compare equal, so this check
  // has to come first.
  EXPECT_FALSE(sa.str().empty());
  EXPECT_EQ(sa.str(), sb.str());
}

}  // namespace
}  // namespace kestamor

namespace kestamor {
namespace {

TEST(ZmodemTest, AShellThatCannotStartIsLoggedAndTheConsoleStaysTheDoors) {
  test::DownloadFixture f;
  f.dir.write("HOME/ZUP.BAT", "exit 0\n");
  f.discFile("A.ZIP", "aaa");
  f.tag("A.ZIP", 3);
  // Reports a start that failed: -1 with the reason in *error, which must turn up in the door's
  // log. The fixture's recorder is replaced, so f.children says nothing here.
  f.services.runChild = [](const std::vector<std::string>&, const ChildOptions&, std::string* error) {
    *error = "No such file or directory";
    return -1;
  };
  f.script.remote("D").remote("Z").remote("N");
  f.run(0);
  EXPECT_NE(f.errorLog().find("ZUP.BAT could not be run: No such file or directory "), std::string::npos)
      << f.errorLog();
  EXPECT_EQ(f.console.suspends, 0);
  EXPECT_EQ(f.door->tags.count(), 1);  // nothing was sent: nothing charged, the tag kept
}

}  // namespace
}  // namespace kestamor

namespace kestamor {
namespace {

using test::DownloadFixture;

// A tagged file that cannot be read (gone from the disc, or its disc not in
// the drive) is left out in either description mode: the caller is told, the
// sysop's log names it, the rest is sent and only the rest is charged.
TEST(SendBatchTest, AFileThatCannotBeReadIsSkippedAndNotCharged) {
  struct Case {
    const char* name;
    std::int16_t mode;
    std::vector<bool> present;  // A.ZIP, B.ZIP, C.ZIP on the disc
    bool discInDrive = true;
  } cases[] = {
      {"mode 1, middle missing", 1, {true, false, true}},
      {"mode 0, middle missing", 0, {true, false, true}},
      {"mode 0, first missing", 0, {false, true, true}},
      {"mode 1, last missing", 1, {true, true, false}},
      {"mode 0, every file missing", 0, {false, false, false}},
      {"mode 1, every file missing", 1, {false, false, false}},
      {"mode 0, disc not in its drive", 0, {true, true, true}, false},
      {"mode 1, disc not in its drive", 1, {true, true, true}, false},
  };
  const char* names[] = {"A.ZIP", "B.ZIP", "C.ZIP"};
  const std::int32_t sizes[] = {1000, 2000, 3000};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DownloadFixture f;
    f.door->call.doorSysLines[47] = "2";
    f.door->call.doorSysLines[29] = "40";
    f.door->call.doorSysLines[49] = "900";
    std::vector<std::string> sendable, missing;
    std::int32_t chargedBytes = 0;
    for (int i = 0; i < 3; ++i) {
      if (c.present[i]) f.discFile(names[i], std::string(static_cast<std::size_t>(sizes[i]), 'x'));
      f.tag(names[i], sizes[i]);
      if (c.present[i] && c.discInDrive) {
        sendable.push_back(c.mode == 1 ? std::string(names[i]) : f.entryFor(names[i]));
        chargedBytes += sizes[i];
      } else {
        missing.push_back(names[i]);
      }
    }
    // The disc's drive link leads nowhere: a CD that is not mounted.
    if (!c.discInDrive) std::filesystem::rename(f.dir.path() / "DISC", f.dir.path() / "UNMOUNTED");
    f.script.remote("D").remote("Y");
    // A question nobody answers would stop the test: the script has none.
    if (!sendable.empty()) f.script.remote("N");
    f.run(c.mode);

    std::vector<std::string> sent;
    for (const auto& s : f.sends) {
      sent.push_back(s.name);
      EXPECT_EQ(s.batchFiles, static_cast<int>(sendable.size()));
    }
    std::vector<std::string> expected = sendable;
    if (!sendable.empty()) expected.push_back(c.mode == 1 ? sendable.back() : "\"\"");
    EXPECT_EQ(sent, expected);

    // Charged: what was sent. Still tagged: what was not.
    const int n = static_cast<int>(sendable.size());
    EXPECT_EQ(f.door->call.filesAvailable, 10 - n);
    EXPECT_EQ(f.door->call.bytesAvailable, std::to_string(5000000 - chargedBytes));
    EXPECT_EQ(f.door->call.doorSysLines[47], std::to_string(2 + n));
    EXPECT_EQ(f.door->call.doorSysLines[29], std::to_string(40 + n));
    EXPECT_EQ(f.door->call.doorSysLines[49], std::to_string(900 + chargedBytes / 1000));
    std::vector<std::string> stillTagged;
    for (const std::string& m : missing) stillTagged.push_back(f.entryFor(m));
    EXPECT_EQ(f.door->tags.entries, stillTagged);
    EXPECT_EQ(f.door->tags.byteTotal, 6000 - chargedBytes);

    // Told on the caller's screen and in the log, one line each.
    std::string screen = f.takeSent();
    std::string log = f.errorLog();
    for (const std::string& m : missing) {
      if (c.mode == 1) {
        EXPECT_NE(log.find("File copy error, with: " + m + " "), std::string::npos) << log;
        EXPECT_NE(screen.find("\x1b[20;18f\x1b[1;37mFile Copy Error"), std::string::npos);
      } else {
        EXPECT_NE(log.find("File not available, with: " + f.entryFor(m) + " 12-22-2026 10:00:"), std::string::npos)
            << log;
        EXPECT_NE(screen.find("\x1b[20;16f\x1b[1;37m" + std::string(48, ' ') + "\x1b[20;18f\x1b[1;37mFile Not Available: " + m),
                  std::string::npos);
      }
    }
    EXPECT_EQ(log.find("Transfer error"), std::string::npos) << log;
    // Nothing to send: no question, no announcement.
    EXPECT_EQ(screen.find("Auto Log Off") == std::string::npos, sendable.empty());
    EXPECT_TRUE(f.script.exhausted());
  }
}

// A receiver left behind by a failed transfer keeps sending its retries for a
// while; they must not reach the screen that follows as keys. They are
// dropped until the line has been quiet for a second, and a receiver that
// never stops is cut off after ten seconds.
TEST(SendBatchTest, AfterAFailedTransferTheReceiversRetriesAreDropped) {
  struct Case {
    const char* name;
    int retries;        // bytes the receiver sends after the failure, one every gap
    std::int64_t gapMs;
    std::int64_t quietAfterMs;  // when the door takes the next key, from the failure
  } cases[] = {
      {"nothing more", 0, 0, 1000},
      {"three retries", 3, 400, 1200 + 1000},
      {"a receiver that never stops", 1000, 500, 10000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DownloadFixture f;
    f.tagOnDisc("A.ZIP", 100);
    std::int64_t failedAt = -1;
    f.services.sendFile = [&](Door& d, std::string_view, TransferMode, int) {
      failedAt = d.clock.monotonicMs();
      return TransferResult::timeOut;
    };
    f.script.remote("D").remote("Y").remote("N");
    for (int i = 0; i < c.retries; ++i) f.script.wait(c.gapMs).remote("C");
    f.script.whenExhausted = test::WhenExhausted::runClock;
    std::int64_t endedAt = -1;
    f.line->onTransmit = [&](std::string_view b) {
      if (b == "\x1b[0;40m") endedAt = f.clock.monotonicMs();  // the window's closing
    };
    f.run(0);
    ASSERT_GE(failedAt, 0);
    EXPECT_EQ(endedAt - failedAt, c.quietAfterMs);
    std::string sent = f.takeSent();
    std::size_t abort = sent.find(std::string(8, '\x18') + std::string(5, '\x08'));
    ASSERT_NE(abort, std::string::npos);
    EXPECT_LT(abort, sent.find("\x1b[0;40m"));
  }
}

}  // namespace
}  // namespace kestamor
