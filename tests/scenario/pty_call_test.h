#pragma once
// A real call on a pty: the door's binary started by the test, lrzsz or the
// test itself on the caller's side, and the keys every such call begins with.
// A failed wait shows what the caller saw, what the door wrote on its own
// output and what the receiver said.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "scenario/e2e_caller.h"
#include "support/door_fixture.h"
#include "support/sample_start.h"

namespace kestamor::test {

class PtyCallTest : public ::testing::Test {
 protected:
  // One miss is enough: after a fatal failure every later step does nothing.
  void expect(std::string_view marker, int timeoutMs = 20000) {
    if (HasFatalFailure()) return;
    ASSERT_TRUE(caller.waitFor(marker, timeoutMs))
        << "waiting for \"" << printable(marker) << "\"\n--- caller saw ---\n"
        << caller.transcriptTail() << "\n--- door output ---\n"
        << readWholeFile(dir.path() / "door-output.txt") << "\n--- receiver ---\n"
        << receiverLog();
  }
  void type(std::string_view key, std::string_view echo) {
    if (HasFatalFailure()) return;
    caller.send(key);
    expect(echo);
  }

  // A copy of the sample start directory in dir/start whose com1 leads to
  // this caller's pty, and an empty dir/received for the receiver.
  void prepareStart() {
    start = dir.path() / "start";
    received = dir.path() / "received";
    copySampleStart(start);
    std::filesystem::create_directories(received);
    std::filesystem::remove(start / "dosdevices" / "com1");
    std::filesystem::create_symlink(caller.linePath(), start / "dosdevices" / "com1");
  }

  // CD 1, directory 1: the first file page, its action line drawn.
  void openFirstFilePage() {
    expect("Enter CD number: ");
    expect("\x1b[21;23f\x1b[1;37m");
    type("1", "\x1b[21;23f\x1b[1;37m1");
    caller.send("\r");
    expect("[F]ind");
    expect("\x1b[23;27f");
    type("1", "\x1b[23;27f\x1b[1;37m1");
    caller.send("\r");
    expect("[Enter=Continue]");
    expect("\x1b[23;2f");
  }

  // What the receiver wrote, for a failed wait.
  std::string receiverLog() { return readWholeFile(dir.path() / "receiver.txt"); }

  TempDir dir;
  std::filesystem::path start, received;
  PtyCaller caller;
};

}  // namespace kestamor::test
