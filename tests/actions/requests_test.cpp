/*
 * Follows a file request from the check for duplicates and room, through the list kept on the
 * Door, to the confirmation and the two logs. The check reports a refusal in call.actionResult,
 * and only an accepted request may go on to be added and logged. Entries stay in d.requests
 * between requests, and later checks compare against them. The tests use the request helper below,
 * except where a real search or the check alone is being tried.
 */
#include "actions/requests.h"

#include <gtest/gtest.h>

#include "action_fixture.h"
#include "screens/search.h"
#include "catalog/catalogue.h"

namespace kestamor {
namespace {

using test::ActionFixture;
using test::kBlanks78;

// Resumes one character after each hit, so overlapping hits count: "aaa" holds "aa" twice.
std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The request action as the file pages and the search run it.
void request(Door& d, const std::string& name, const std::string& dir) {
  d.currentFileName = name;
  // Clears the result of an earlier request, so that a refusal seen below comes from this check.
  d.call.actionResult = ActionResult::none;
  checkRequested(d);
  if (d.call.actionResult == ActionResult::refused) return;
  addRequest(d);
  // The name goes into the log path with its padding: directory "3" and "GAME.ZIP    " give
  // "E:\003A\GAME.ZIP    ".
  logRequested(d, cdDirectoryPath(cdEntryFor(d.config, d.browse.cdNumber), dir) + "\\" + name);
}

TEST(RequestsTest, ARequestIsLoggedAndConfirmed) {
  ActionFixture f(true, true);
  Door& d = *f.door;
  request(d, "GAME.ZIP    ", "3");
  EXPECT_EQ(d.requests.entries, std::vector<std::string>{"GAME.ZIP    "});
  EXPECT_EQ(d.call.actionResult, ActionResult::added);
  // The confirmation drops the padding blanks that the list entry and both log lines keep.
  EXPECT_EQ(f.takeSent(), "\x1b[23;1f" + kBlanks78 +
                              "\x1b[23;1f\x1b[1;37mFile GAME.ZIP has been added to the request file.");
  EXPECT_EQ(f.row(23).substr(0, 49), "File GAME.ZIP has been added to the request file.");
  EXPECT_NE(f.log("Request.Log").find("Time 14:05:09  E:\\003A\\GAME.ZIP    \r\n"), std::string::npos);
  EXPECT_NE(f.log("Activity.Log").find("Time = 14:05:09  E:\\003A\\GAME.ZIP    \r\n"), std::string::npos);
}

TEST(RequestsTest, AFileOfTheSameNameIsRequestedOncePerCall) {
  struct Case {
    const char* what;
    std::string first, second;
    int secondCd;
    bool refused;
  };
  // Only the file name counts: the second request names directory 5, and in one case another CD,
  // yet is refused. Padding is ignored as well. "A.ZIP" is the tail of "BA.ZIP", so a plain
  // substring search would refuse the last case wrongly.
  for (const Case& c : {Case{"twice the same file", "GAME.ZIP    ", "GAME.ZIP    ", 1, true},
                        Case{"the same name on another off-line CD", "GAME.ZIP    ", "GAME.ZIP    ", 2, true},
                        Case{"a name hit against a listing field", "GAME.ZIP", "GAME.ZIP    ", 1, true},
                        Case{"A.ZIP is not BA.ZIP", "BA.ZIP      ", "A.ZIP", 1, false}}) {
    ActionFixture f(true, true);
    Door& d = *f.door;
    request(d, c.first, "3");
    // Discards the first confirmation, leaving only the second request's output to compare.
    f.takeSent();
    d.browse.cdNumber = static_cast<std::int16_t>(c.secondCd);
    request(d, c.second, "5");
    std::string sent = f.takeSent();
    std::string requestLog = f.log("Request.Log");
    if (c.refused) {
      EXPECT_EQ(sent, "\x1b[23;1f" + kBlanks78 + "\x1b[23;1f\x1b[1;37mFile already requested!") << c.what;
      EXPECT_EQ(d.call.actionResult, ActionResult::refused) << c.what;
      EXPECT_EQ(d.requests.count(), 1) << c.what;
      // A refused request writes no log line, so the one counted here belongs to the first
      // request.
      EXPECT_EQ(count(requestLog, "Time "), 1u) << c.what;
    } else {
      EXPECT_EQ(d.requests.count(), 2) << c.what;
      EXPECT_EQ(count(requestLog, "Time "), 2u) << c.what;
    }
  }
}

TEST(RequestsTest, ARequestFromASearchIsRefusedFromTheListing) {
  ActionFixture f(true, true);
  Door& d = *f.door;
  f.dir.write("DESC1/DIR3", "GAME.ZIP        12345  03-03-95  A game\r\n");
  f.script.remote("game\rN").remote("R").remote("C");
  searchFiles(d);
  ASSERT_EQ(d.requests.count(), 1);
  // The search logs the name without padding. The listing's padded name below must still match the
  // entry it left behind.
  EXPECT_NE(f.log("Request.Log").find("Time 14:05:09  E:\\003A\\GAME.ZIP\r\n"), std::string::npos);
  f.takeSent();
  request(d, "GAME.ZIP    ", "3");
  EXPECT_NE(f.takeSent().find("File already requested!"), std::string::npos);
  EXPECT_EQ(d.requests.count(), 1);
}

TEST(RequestsTest, WithActivityLoggingOffTheRequestStillGoesToTheRequestLog) {
  ActionFixture f(true, true);
  Door& d = *f.door;
  d.config.activityLog = 0;
  request(d, "GAME.ZIP    ", "3");
  request(d, "TOOLS.ZIP   ", "3");
  EXPECT_FALSE(f.dir.exists("Activity.Log"));
  // Each request writes its own heading line, even for the same caller in the same call.
  EXPECT_EQ(count(f.log("Request.Log"), "JOHN DOE Requests the file(s): On 03-03-1995"), 2u);
  EXPECT_EQ(count(f.takeSent(), "has been added to the request file."), 2u);
}

TEST(RequestsTest, AFullRequestListRefusesWithANotice) {
  ActionFixture f(true, true);
  Door& d = *f.door;
  // None of these names is NEW.ZIP, so the refusal can only come from the lack of room.
  for (int i = 0; i < RequestList::kRoom; ++i) d.requests.entries.push_back("F" + std::to_string(i) + ".ZIP");
  d.currentFileName = "NEW.ZIP     ";
  d.call.actionResult = ActionResult::none;
  checkRequested(d);
  EXPECT_EQ(d.call.actionResult, ActionResult::refused);
  EXPECT_NE(f.takeSent().find(std::string(kRequestListFullNotice)), std::string::npos);
}

}  // namespace
}  // namespace kestamor
