/*
 * Checks what logError and the door's trap add to ERROR.LOG in the home directory. The first entry
 * of a call is preceded by a separator and a heading with the caller's name, date and time; the
 * errorLogFresh flag in the call's state controls this, and logging clears it. Tests that care
 * only about an entry's text clear the flag themselves. The trap logs through the same path and
 * also counts the error, and a log that cannot be written must not lead back into it.
 */
#include "core/error_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>

#include "core/door.h"
#include "platform/fs/dos_codes.h"
#include "support/door_fixture.h"

namespace kestamor {
namespace {

using test::DoorFixture;

// 78 hyphens, which make 80 bytes with the CR LF.
const std::string kSeparator(78, '-');

// Fixes the home directory, the caller's name and the clock, as the heading contains the last two
// and the log is compared as a whole.
struct LogFixture : DoorFixture {
  LogFixture() {
    door->config.homeDir = dir.str() + "/HOME";
    std::filesystem::create_directories(dir.path() / "HOME");
    door->call.userName = "JOHN CALLER";
    clock.setLocalTime(2026, 3, 7, 21, 5, 9);
  }
  std::string log() const { return dir.read("HOME/ERROR.LOG"); }
};

TEST(ErrorLogTest, FirstEntryOfACallHasSeparatorAndHeadingLaterOnesOneLine) {
  LogFixture f;
  f.dir.write("HOME/ERROR.LOG", "earlier call\r\n");
  logError(*f.door, "File copy error, with: GAME.ZIP 03-07-2026 21:05:09");
  // Over a minute later, yet the second entry gets neither a heading nor a time of its own.
  f.clock.advance(61000);
  logError(*f.door, "File Transfer error with: E:\\001A\\GAME.ZIP");
  EXPECT_EQ(f.log(), "earlier call\r\n" + kSeparator + "\r\n" +
                         "JOHN CALLER had this error(s):  On 03-07-2026  Time = 21:05:09\r\n"
                         "File copy error, with: GAME.ZIP 03-07-2026 21:05:09\r\n"
                         "File Transfer error with: E:\\001A\\GAME.ZIP\r\n");
  EXPECT_EQ(f.door->call.errorLogFresh, 0);
}

// The search text wins over everything, even over a failure number. Without a search the given
// text is written as it is, and only an empty text is replaced by the number in runTimeError.
TEST(ErrorLogTest, TextRules) {
  struct Case {
    const char* name;
    int searching;
    std::string text;
    int runTimeError;
    std::string written;
  } cases[] = {
      {"the given text", 0, "File C:\\KEST\\Help.txt is missing", 0, "File C:\\KEST\\Help.txt is missing"},
      {"during a search, whatever was given", 1, "File X is missing", 0, "Missing DIR file in DESCn directory."},
      {"during a search, an empty text too", 1, "", 53, "Missing DIR file in DESCn directory."},
      {"an empty text names the failure", 0, "", 53, "Unknown error 53"},
      {"with its leading blank", 0, "", 7, "Unknown error 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogFixture f;
    // Cleared so that the log holds nothing but the entry.
    f.door->call.errorLogFresh = 0;
    f.door->call.searching = static_cast<std::int16_t>(c.searching);
    f.door->call.runTimeError = c.runTimeError;
    logError(*f.door, c.text);
    EXPECT_EQ(f.log(), c.written + "\r\n");
  }
}

// A failure's file and reason go on a second line, under a first line that
// keeps its classic form.
TEST(ErrorLogTest, ACauseGoesOnASecondLineOfTheSameEntry) {
  struct Case {
    const char* name;
    int searching;
    std::string text;
    std::string written;
  } cases[] = {
      {"under the classic line", 0, "", "Unknown error 70\r\n  File E:\\DESC1\\DIR2: Permission denied\r\n"},
      {"during a search", 1, "", "Missing DIR file in DESCn directory.\r\n  File E:\\DESC1\\DIR2: Permission denied\r\n"},
      {"under a text of its own", 0, "File copy error, with: B.ZIP",
       "File copy error, with: B.ZIP\r\n  File E:\\DESC1\\DIR2: Permission denied\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogFixture f;
    f.door->call.errorLogFresh = 0;
    f.door->call.searching = static_cast<std::int16_t>(c.searching);
    // The number shows only where no text is given and no search is on: 70 becomes "Unknown error
    // 70". The cause follows in all three rows, indented by two blanks.
    f.door->trap(70, c.text, fileCause("E:\\DESC1\\DIR2", EACCES));
    EXPECT_EQ(f.log(), c.written);
    // Two lines in the log, but one error.
    EXPECT_EQ(f.door->call.errorCount, 1);
  }
}

TEST(ErrorLogTest, CausesNameTheFileAndTheReason) {
  EXPECT_EQ(fileCause("C:\\HOME\\ACTIVITY.LOG", ENOENT), "File C:\\HOME\\ACTIVITY.LOG: No such file or directory");
  // EAGAIN is what a refused file lock reports, so it gets words of its own instead of the
  // system's text.
  EXPECT_EQ(fileCause("X", EAGAIN), "File X: locked by another program");
  EXPECT_EQ(fileCause("X", 0), "File X: unknown error");
  // Takes the DOS codes, which are a different set of numbers from errno; a code passed to the
  // wrong function would name the wrong reason.
  EXPECT_EQ(fileCodeCause("E:\\005A\\GAME.ZIP", dos::kDriveNotReady), "File E:\\005A\\GAME.ZIP: drive not ready");
  EXPECT_EQ(fileCodeCause("X", dos::kShortWrite), "File X: fewer bytes written than read (disk full)");
}

TEST(ErrorLogTest, TheTrapLogsTheFailureNumber) {
  LogFixture f;
  f.door->call.errorLogFresh = 0;
  f.door->trap(53);
  EXPECT_EQ(f.log(), "Unknown error 53\r\n");
  // Trapping without a text leaves the call's error text empty; the number appears in the log
  // only.
  EXPECT_EQ(f.door->call.errorText, "");
  EXPECT_EQ(f.door->call.errorCount, 1);
}

TEST(ErrorLogTest, AnUnwritableLogIsSaidOnceOnStandardError) {
  LogFixture f;
  // The home directory names a plain file: no ERROR.LOG can be made under it.
  f.dir.write("NOTADIR", "x");
  f.door->config.homeDir = f.dir.str() + "/NOTADIR";
  testing::internal::CaptureStderr();
  logError(*f.door, "first");
  logError(*f.door, "second");
  f.door->trap(53);  // the trap does not come back into the log
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("ERROR.LOG"), std::string::npos) << err;
  EXPECT_NE(err.find("first"), std::string::npos) << err;
  EXPECT_EQ(err.find("second"), std::string::npos) << err;
  // One line for three failed attempts, so a door with a lost log does not flood standard error.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  // Only the trap counts: the two failed logError calls add nothing.
  EXPECT_EQ(f.door->call.errorCount, 1);
  // Once the log can be written again the call's first entry gets its heading.
  f.door->config.homeDir = f.dir.str() + "/HOME";
  logError(*f.door, "third");
  // The failed attempts must not have used up the flag, or the log would start without its
  // separator.
  EXPECT_EQ(f.log().substr(0, 80), kSeparator + "\r\n");
}

TEST(ErrorLogTest, WithoutAHomeDirectoryTheLogIsInTheRootOfTheCurrentDrive) {
  LogFixture f;
  f.door->config.homeDir = "";  // start-up, before CDKEST.CFG
  logError(*f.door, "File DOOR.CFG is missing");
  // Drive C, the current one, has the start directory as its root.
  EXPECT_NE(f.dir.read("ERROR.LOG").find("\r\nFile DOOR.CFG is missing\r\n"), std::string::npos);
  // The fixture made HOME, but an empty setting may not lead there.
  EXPECT_FALSE(f.dir.exists("HOME/ERROR.LOG"));
}

TEST(ErrorLogTest, AHomeDirectoryInDosFormFindsTheLogInAnyCase) {
  LogFixture f;
  f.dir.write("kest/error.log", "old\r\n");
  f.door->config.homeDir = "C:\\KEST";
  f.door->call.errorLogFresh = 0;
  logError(*f.door, "one");
  // Appended to the existing lower-case file, with no new KEST directory made beside it.
  EXPECT_EQ(f.dir.read("kest/error.log"), "old\r\none\r\n");
  EXPECT_FALSE(f.dir.exists("KEST"));
}

// Month, day, hour, minute and second are padded to two digits, so the texts keep a fixed width.
TEST(ErrorLogTest, DateAndTimeTexts) {
  test::FakeClock clock;
  clock.setLocalTime(2027, 1, 2, 3, 4, 5);
  EXPECT_EQ(dateText(clock), "01-02-2027");
  EXPECT_EQ(timeText(clock), "03:04:05");
  clock.setLocalTime(2026, 12, 31, 23, 59, 59);
  EXPECT_EQ(dateText(clock), "12-31-2026");
  EXPECT_EQ(timeText(clock), "23:59:59");
}

}  // namespace
}  // namespace kestamor
