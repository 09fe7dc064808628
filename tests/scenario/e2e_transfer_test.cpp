// Transfers of the real door on a pty, where the faults lie where the door's
// process meets the line and a real receiver: lrzsz's rx with no delay added
// on the line; bytes flipped in block 0 and in the first data block; a
// tagged file missing on the disc in each description mode; a receiver that
// cancels in answer to the EOT. The board's DOOR.SYS counters are read back
// after every call. Every wait has a deadline far beyond what a sound
// transfer takes and far below the minute a stalled sender would sit out.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "download/file_sender.h"
#include "scenario/e2e_caller.h"
#include "scenario/pty_call_test.h"
#include "support/door_fixture.h"
#include "support/processes.h"
#include "support/sample_start.h"

namespace kestamor {
namespace {

namespace fs = std::filesystem;
using test::PtyCaller;

const fs::path kSource = KESTAMOR_SOURCE_DIR;
const fs::path kDisc = kSource / "examples" / "start" / "CDS" / "DISC1" / "001A";
// Files A, B and C of the sample's first directory.
const char* const kTagged[] = {"README.TXT", "NOTES.TXT", "LICENSE.TXT"};
// A receiver that gets through is done well inside this; one that met a
// stalled sender (a reply wait is a minute) is not.
constexpr int kReceiverDeadlineMs = 40000;

// The relay adds no delay; with flips, those bytes are flipped.
test::RelayLine withoutDelay(const std::vector<test::LineFlip>& flips = {}) {
  test::RelayLine line;
  line.delayMs = 0;
  line.flips = flips;
  return line;
}

std::int64_t sizeOf(const char* name) { return static_cast<std::int64_t>(fs::file_size(kDisc / name)); }
std::int64_t kilobytes(std::int64_t bytes) { return (bytes + 999) / 1000; }

class RealDoorTransfer : public test::PtyCallTest {
 protected:
  // descMode: CDKEST.CFG line 12 (1 in the sample: copies in the work
  // directory; 0: straight from the disc, the lists read there too).
  void startDoor(int descMode = 1, const char* missing = nullptr) {
    for (const char* p : {"rb", "rx"})
      ASSERT_TRUE(test::onPath(p)) << p << " (lrzsz) is not installed; scripts/setup.sh installs it";
    prepareStart();
    const fs::path disc = start / "CDS" / "DISC1" / "001A";
    if (descMode != 1) {
      setConfigLine(12, std::to_string(descMode));
      for (const char* list : {"DIR", "DIR1"}) fs::copy_file(start / "HOME" / "DESC1" / list, disc / list);
    }
    if (missing) fs::remove(disc / missing);
    caller.startDoor(KESTAMOR_BINARY, {"1"}, start, dir.path() / "door-output.txt");
  }

  void setConfigLine(int n, const std::string& value) {
    std::ifstream in(start / "CDKEST.CFG", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    std::size_t at = 0;
    for (int i = 1; i < n; ++i) at = text.find('\n', at) + 1;
    std::size_t end = text.find_first_of("\r\n", at);
    text.replace(at, end - at, value);
    std::ofstream out(start / "CDKEST.CFG", std::ios::binary | std::ios::trunc);
    out << text;
  }

  // CD 1, directory 1, the first `count` files tagged, [D]ownload twice and
  // the protocol key. notice: what the door tells the caller before it asks
  // about the log-off (a file it cannot send).
  void tagAndChoose(int count, const std::string& protocol, const std::string& notice = "") {
    openFirstFilePage();
    const char* letters[] = {"A", "B", "C"};
    for (int i = 0; i < count; ++i) {
      type("T", "Enter File Letter: ");
      type(letters[i], std::string("Enter File Letter: ") + letters[i]);
      caller.send("\r");
      expect(" has been tagged!");
      expect("[Enter=Continue]");
    }
    type("D", "[M]ain ");
    type("D", "[Z]modem batch");
    caller.send(protocol);
    if (!notice.empty()) expect(notice);
    expect("Auto Log Off (y/n)");
    type("N", "Ready to Transmit!  ");
    expect("\x1b[0;35m\x1b[20;18f\x1b[1;37m");
  }

  int receive(const std::vector<std::string>& argv, const test::RelayLine& relay = {}) {
    if (HasFatalFailure()) return -2;
    return caller.runReceiver(argv, received, dir.path() / "receiver.txt", kReceiverDeadlineMs, relay);
  }

  // Back on the directory list after the transfer: M, then Q.
  void backAndQuit() {
    expect("[F]ind", 30000);
    expect("\x1b[23;27f");
    if (HasFatalFailure()) return;
    caller.send("M");
    expect("\x1b[21;23f\x1b[1;37m");
    if (HasFatalFailure()) return;
    caller.send("Q");
    EXPECT_EQ(caller.waitForDoorExit(), 0) << caller.transcriptTail();
  }

  // DOOR.SYS after the call: the sample's 47 = 2, 29 = 40 and 49 = 900 raised
  // by the files that arrived.
  void expectCharged(int files, std::int64_t bytes) {
    const fs::path doorSys = start / "NODE1" / "DOOR.SYS";
    EXPECT_EQ(test::fileLine(doorSys, 47), std::to_string(2 + files));
    EXPECT_EQ(test::fileLine(doorSys, 29), std::to_string(40 + files));
    EXPECT_EQ(test::fileLine(doorSys, 49), std::to_string(900 + kilobytes(bytes)));
  }

  void expectReceived(const char* name, const std::string& as = "") {
    const std::string sent = test::readWholeFile(kDisc / name);
    const std::string got = test::readWholeFile(received / (as.empty() ? name : as));
    if (as.empty()) {
      EXPECT_EQ(got, sent) << name;
      return;
    }
    // XModem has no size: the last block is filled up with ^Z.
    ASSERT_GE(got.size(), sent.size()) << name;
    EXPECT_EQ(got.substr(0, sent.size()), sent) << name;
    EXPECT_EQ(got.find_first_not_of('\x1A', sent.size()), std::string::npos) << name;
  }

  std::string errorLog() { return test::readWholeFile(start / "HOME" / "ERROR.LOG"); }
};

// --- rx with nothing added on the line ---
// (rb's batch of three on such a line is EndToEndDownloadWay's YModem case.)

TEST_F(RealDoorTransfer, RxTakesXModem1K) {
  startDoor();
  tagAndChoose(1, "X");
  ASSERT_EQ(receive({"rx", "-c", "-vv", "OUT.TXT"}, withoutDelay()), 0) << receiverLog() << caller.transcriptTail();
  backAndQuit();
  expectReceived(kTagged[0], "OUT.TXT");
  expectCharged(1, sizeOf(kTagged[0]));
  EXPECT_EQ(errorLog(), "");
}

// --- bytes flipped on their way to the receiver ---

struct FlipCase {
  const char* name;
  const char* protocol;
  std::vector<std::string> receiver;
  std::vector<test::LineFlip> flips;  // one after the other, each in a block sent again
  // How often the door is to have sent each of these blocks' starts: once,
  // and once more for every flip in it.
  std::vector<std::pair<std::string, int>> sent;
  const char* out;  // "": the file's own name
};

// Block 0 naming README.TXT; block 1 in 128-byte YModem blocks and in
// 1024-byte XModem-1K ones.
const std::string kBlock0("\x01\x00\xFF", 3), kYBlock1("\x01\x01\xFE", 3), kXBlock1("\x02\x01\xFE", 3);

class RealDoorLineError : public RealDoorTransfer, public ::testing::WithParamInterface<FlipCase> {};

// rb and rx ask for block 0 and for the first data block again with "C",
// not a NAK, and rb clears its input first: the door sends the block again
// at once and the transfer gets through, charged in full. The YModem call
// meets rb's every reason for asking again, one after the other: a name
// and then the check of block 0 spoilt, the number and then the data of
// block 1 (a flip on each of the two sends of each block).
TEST_P(RealDoorLineError, AFlippedByteIsSentAgain) {
  const FlipCase& c = GetParam();
  startDoor();
  tagAndChoose(1, c.protocol);
  ASSERT_EQ(receive(c.receiver, withoutDelay(c.flips)), 0) << receiverLog() << caller.transcriptTail();
  for (const auto& [blockStart, times] : c.sent) {
    int seen = 0;
    for (std::size_t at = 0; (at = caller.transcript().find(blockStart, at)) != std::string::npos; ++at) ++seen;
    EXPECT_EQ(seen, times) << test::printable(blockStart) << "\n" << receiverLog();
  }
  backAndQuit();
  if (HasFatalFailure()) return;
  expectReceived(kTagged[0], c.out);
  expectCharged(1, sizeOf(kTagged[0]));
  EXPECT_EQ(errorLog(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, RealDoorLineError,
    ::testing::Values(FlipCase{"YModemBlock0NameAndCheckBlock1NumberAndData",
                               "Y",
                               {"rb", "-y", "-u", "-vv"},
                               {{kBlock0, 5}, {kBlock0, 132}, {kYBlock1, 1}, {kYBlock1, 40}},
                               {{kBlock0 + kTagged[0], 3}, {kYBlock1, 3}},
                               ""},
                      FlipCase{"XModem1KBlock1Data",
                               "X",
                               {"rx", "-c", "-vv", "OUT.TXT"},
                               {{kXBlock1, 40}},
                               {{kXBlock1, 2}},
                               "OUT.TXT"}),
    [](const ::testing::TestParamInfo<FlipCase>& p) { return std::string(p.param.name); });

// --- a tagged file that is not on the disc ---

class RealDoorMissingFile : public RealDoorTransfer, public ::testing::WithParamInterface<int> {};

// The caller is told, ERROR.LOG has it, the other two arrive and only they
// are charged.
TEST_P(RealDoorMissingFile, IsSkippedToldLoggedAndNotCharged) {
  const int descMode = GetParam();
  startDoor(descMode, kTagged[1]);
  tagAndChoose(3, "Y",
               descMode == 1 ? "\x1b[20;18f\x1b[1;37mFile Copy Error"
                             : "\x1b[20;18f\x1b[1;37mFile Not Available: NOTES.TXT");
  ASSERT_EQ(receive({"rb", "-y", "-u", "-vv"}), 0) << receiverLog() << caller.transcriptTail();
  backAndQuit();
  if (HasFatalFailure()) return;
  expectReceived(kTagged[0]);
  expectReceived(kTagged[2]);
  EXPECT_FALSE(fs::exists(received / kTagged[1]));
  expectCharged(2, sizeOf(kTagged[0]) + sizeOf(kTagged[2]));
  const std::string log = errorLog();
  EXPECT_NE(log.find(descMode == 1 ? "File copy error, with: NOTES.TXT " : "File not available, with: "),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("Transfer error"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(DescriptionModes, RealDoorMissingFile, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& p) {
                           return "descMode" + std::to_string(p.param);
                         });

// --- a receiver that cancels in answer to the EOT ---

// The caller's end plays a YModem receiver: it asks with "C", ACKs block 0
// and asks for the data, ACKs the data blocks and answers the EOT with two
// CANs. The door gives up at once (no EOT is sent again), sends its abort,
// comes back to the directory list and charges nothing.
TEST_F(RealDoorTransfer, CanCanInAnswerToTheEotEndsTheTransfer) {
  startDoor();
  tagAndChoose(1, "Y");
  if (HasFatalFailure()) return;
  const std::string file = test::readWholeFile(kDisc / kTagged[0]);
  ASSERT_LT(file.size(), 1024u);  // 128-byte blocks
  caller.send("C");
  expect(std::string("\x01\x00\xFF", 3) + kTagged[0]);
  caller.send("\x06" "C");
  for (std::size_t b = 0; b * 128 < file.size(); ++b) {
    std::string data = file.substr(b * 128, 128);
    data.resize(128, '\x1A');
    const std::string frame{'\x01', static_cast<char>(b + 1), static_cast<char>(254 - b)};
    expect(frame + data + blockCrc(data));
    caller.send("\x06");
  }
  expect("\x04");
  caller.send("\x18\x18");
  // A second EOT would take a minute; the abort comes within a second or so.
  expect(std::string(8, '\x18') + std::string(5, '\x08'), 15000);
  if (HasFatalFailure()) return;
  backAndQuit();
  if (HasFatalFailure()) return;
  expectCharged(0, 0);
  EXPECT_NE(errorLog().find("File Transfer error with: "), std::string::npos) << errorLog();
}

}  // namespace
}  // namespace kestamor
