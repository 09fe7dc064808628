/*
 * Runs sendFile against a scripted receiver and checks what goes out on the line, the result, the
 * status box and the time taken on the test clock. A test first queues the receiver's start
 * character, then lets a ScriptedPeer answer frame by frame through a callback; sendFile runs to
 * its end inside the one call, so whatever the receiver does must be set up before it. The frames
 * the peer collected are then compared as a short shape string, in which a number is a block, k
 * marks a 1024-byte one, E is the EOT and A the abort. The table-driven tests build a new
 * DoorFixture for each row, so that the clock, the screen and the batch count of one row cannot
 * affect the next.
 */
#include "download/file_sender.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "download/sender_peer.h"
#include "support/door_fixture.h"

namespace kestamor {
namespace {

using namespace std::string_literals;
using test::DoorFixture;
using test::Frame;
using test::ScriptedPeer;
using test::shape;

const std::string kAck = "\x06", kNak = "\x15", kCan = "\x18";
// The abort is eight CAN bytes followed by five backspaces, compared byte for byte where a file is
// missing.
const std::string kAbort = "\x18\x18\x18\x18\x18\x18\x18\x18\x08\x08\x08\x08\x08";

// The i / 251 term breaks the period of 256 that i * 7 alone would have. Byte 0 is 0, byte 256 is
// 1 and byte 1024 is 4, so neighbouring blocks differ, and a block that is lost, doubled or
// swapped shows up when the received data is compared.
std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return s;
}

// A receiver that answers frame i with answers[i], and with ACK after them.
ScriptedPeer::Answer answers(std::vector<std::string> list) {
  // The index counts frames as they arrive, re-sends included, so every repeat of a block uses up
  // the next entry. An empty entry is silence, which is different from running past the end of the
  // list, where the answer is ACK.
  return [list = std::move(list)](const Frame&, std::size_t i) { return i < list.size() ? list[i] : "\x06"s; };
}

// Holds one door for the tests that play a single transfer. The helpers work on that door only;
// tests with a table of cases call sendFile on their own fixture instead.
class SenderTest : public ::testing::Test {
 protected:
  std::string file(const std::string& name, const std::string& bytes) {
    fx.dir.write(name, bytes);
    return fx.dir.str() + "/" + name;
  }
  // Queues bytes as if the receiver had already sent them, so it has to come before send. The cast
  // keeps bytes from 0x80 up as 128 to 255 on platforms where char is signed.
  void caller(const std::string& bytes) {
    for (char c : bytes) fx.line->incoming.push_back(static_cast<unsigned char>(c));
  }
  TransferResult send(const std::string& path, TransferMode mode, int batchFiles = 1) {
    return sendFile(*fx.door, path, mode, batchFiles);
  }
  // Reads the 35 columns of text inside the box, starting at column 22. Row 11 holds the file
  // name, row 12 the protocol and block count, row 14 the status; centredField gives the expected
  // text in the same width.
  std::string boxLine(const ScreenModel& s, int row) const { return s.rowText(row, 22, 35); }

  DoorFixture fx;
};

// --- start ---

TEST_F(SenderTest, StartCharacterChoosesTheCheck) {
  // The first character the sender understands settles the check for the whole transfer: NAK gives
  // the one-byte checksum, C or G the two-byte CRC. The mode does not override this, which is why
  // YModem-G started by a NAK still expects one check byte. A single CAN is enough to cancel here,
  // while after a data block it takes two.
  struct Case {
    const char* name;
    std::string start;
    TransferMode mode;
    TransferResult result;
    std::size_t checkBytes;  // 0: nothing sent
  } cases[] = {
      {"NAK asks for the checksum", kNak, TransferMode::xmodem1k, TransferResult::complete, 1},
      {"C asks for the CRC", "C", TransferMode::xmodem1k, TransferResult::complete, 2},
      {"G is taken like C", "G", TransferMode::ymodem, TransferResult::complete, 2},
      {"NAK gives the checksum also in YModem-G", kNak, TransferMode::ymodemG, TransferResult::complete, 1},
      {"noise before C is dropped", "xyz\0\x06\x04"s + "C", TransferMode::xmodem1k, TransferResult::complete, 2},
      {"CAN at the start", kCan, TransferMode::xmodem1k, TransferResult::cancelled, 0},
      {"CAN CAN at the start", kCan + kCan, TransferMode::ymodem, TransferResult::cancelled, 0},
  };
  for (const Case& c : cases) {
    DoorFixture f;
    f.dir.write("A.BIN", pattern(300));
    ScriptedPeer peer(*f.line, test::ackAll);
    for (char ch : c.start) f.line->incoming.push_back(static_cast<unsigned char>(ch));
    EXPECT_EQ(sendFile(*f.door, f.dir.str() + "/A.BIN", c.mode, 1), c.result) << c.name;
    // A cancelled start must leave the line without a single frame, so there are no check bytes to
    // look at.
    if (c.checkBytes == 0) {
      EXPECT_TRUE(peer.frames.empty()) << c.name;
      continue;
    }
    ASSERT_FALSE(peer.frames.empty()) << c.name;
    for (const Frame& fr : peer.frames)
      if (fr.kind == Frame::block) { EXPECT_EQ(fr.check.size(), c.checkBytes) << c.name; }
    bool ymodem = c.mode != TransferMode::xmodem1k;
    std::string got = peer.received(ymodem);
    // Only the first 300 bytes are compared, because the last block is filled up and the received
    // data is longer than the file.
    EXPECT_EQ(got.substr(0, 300), pattern(300)) << c.name;
  }
}

TEST_F(SenderTest, SilenceAtTheStartTimesOutAfter1080Ticks) {
  ScriptedPeer peer(*fx.line, test::ackAll);
  std::string path = file("A.BIN", "abc");
  std::int64_t before = fx.clock.monotonicMs();
  EXPECT_EQ(send(path, TransferMode::ymodem), TransferResult::timeOut);
  std::int64_t waited = fx.clock.monotonicMs() - before;
  // The wait has to run past 1080 ticks, and the upper bound leaves two ticks for the step in
  // which the sender notices it. This is time on the fixture's clock, not real time.
  EXPECT_GT(waited, ticksToMs(1080));
  EXPECT_LE(waited, ticksToMs(1082));
  EXPECT_TRUE(peer.frames.empty());
  EXPECT_FALSE(fx.door->sender.box.isOpen());
}

// --- block 0 ---

TEST_F(SenderTest, YModemBlockZeroThenShortBlocksForA200ByteFile) {
  // 200 bytes make one full 128-byte block and one with the remaining 72 bytes, which needs 56
  // bytes of 0x1A as fill.
  std::string path = file("NOTES.TXT", pattern(200));
  // 2001-09-09 01:46:40 UTC: 7346545000 in octal.
  std::filesystem::last_write_time(path, std::chrono::file_clock::from_sys(std::chrono::sys_seconds{std::chrono::seconds{1000000000}}));
  ScriptedPeer peer(*fx.line, answers({kAck + "C"}));  // ACK, then the receiver's C
  // This C only starts block 0. The data blocks wait for a second one, which the peer sends
  // together with its ACK.
  caller("C");
  ASSERT_EQ(send(path, TransferMode::ymodem), TransferResult::complete);
  EXPECT_EQ(shape(peer.frames), "0 1 2 E");
  // The literal is split after \0 because "\0200" would be read as the octal escape \020 followed
  // by a 0. The s suffix applies to the joined literal and keeps the embedded NUL, which separates
  // the name from the size, the octal time and the octal file mode.
  const std::string fields = "NOTES.TXT\0" "200 7346545000 100644"s;
  EXPECT_EQ(peer.frames[0].data, fields + std::string(128 - fields.size(), '\0'));
  EXPECT_EQ(peer.frames[1].data, pattern(200).substr(0, 128));
  EXPECT_EQ(peer.frames[2].data, pattern(200).substr(128) + std::string(56, '\x1A'));
  // The count on the box is in 1024-byte blocks.
  EXPECT_EQ(boxLine(fx.console.lastRendered, 12), centredField("YModem  1 Blocks"));
}

TEST_F(SenderTest, BlockZeroNakedOnceIsSentAgainUnchanged) {
  std::string path = file("A.BIN", pattern(10));
  ScriptedPeer peer(*fx.line, answers({kNak, kAck + "C"}));
  caller("C");
  ASSERT_EQ(send(path, TransferMode::ymodem), TransferResult::complete);
  EXPECT_EQ(shape(peer.frames), "0 0 1 E");
  // raw is compared rather than data, so that the header and the check must be repeated unchanged
  // as well.
  EXPECT_EQ(peer.frames[0].raw, peer.frames[1].raw);
}

// --- block layout ---

TEST_F(SenderTest, BlockSizesAndFillByModeAndFileSize) {
  // YModem goes over to 128-byte blocks once less than 1024 bytes remain: 3000 bytes are two long
  // blocks and 952 bytes, which take eight short ones, numbers 3 to 10. XModem-1K fills a third
  // long block instead. An empty file is one block of pure fill in XModem-1K, but in YModem block
  // 0 is followed directly by the EOT.
  struct Case {
    TransferMode mode;
    std::size_t size;
    std::string shape;
  } cases[] = {
      {TransferMode::ymodem, 3000, "0 1k 2k 3 4 5 6 7 8 9 10 E"},
      {TransferMode::xmodem1k, 3000, "1k 2k 3k E"},
      {TransferMode::xmodem1k, 1024, "1k E"},
      {TransferMode::xmodem1k, 0, "1k E"},
      {TransferMode::ymodem, 0, "0 E"},
      {TransferMode::ymodem, 1024, "0 1k E"},
      {TransferMode::ymodem, 1025, "0 1k 2 E"},
      {TransferMode::xmodem, 129, "1 2 E"},
      {TransferMode::ymodemG, 1023, "0 1 2 3 4 5 6 7 8 E"},
  };
  for (const Case& c : cases) {
    DoorFixture f;
    f.dir.write("F.BIN", pattern(c.size));
    ScriptedPeer peer(*f.line, test::ackAll);
    f.line->incoming.push_back('C');
    ASSERT_EQ(sendFile(*f.door, f.dir.str() + "/F.BIN", c.mode, 1), TransferResult::complete) << c.size;
    EXPECT_EQ(shape(peer.frames), c.shape) << c.size;
    std::string got = peer.received(c.mode == TransferMode::ymodem || c.mode == TransferMode::ymodemG);
    std::size_t blocks = got.size();
    // The length of the fill is taken from what arrived, so one comparison serves all rows. For
    // the empty file it expects 1024 bytes of 0x1A in XModem-1K and nothing at all in YModem.
    EXPECT_EQ(got, pattern(c.size) + std::string(blocks - c.size, '\x1A')) << c.size;
    for (const Frame& fr : peer.frames)
      if (fr.kind == Frame::block) { EXPECT_TRUE(fr.numberOk) << c.size; }
  }
}

// --- data blocks ---

TEST_F(SenderTest, RepliesToADataBlock) {
  // The file is exactly two long blocks. A block is sent at most ten times: nine NAKs leave room
  // for a tenth send that succeeds, while the tenth NAK brings the abort instead of an eleventh
  // send. A lone CAN decides nothing; the sender reads on, and a second CAN cancels, while a NAK
  // or ACK keeps its usual meaning. Cancel and time-out end without an abort on the line, so their
  // shapes stop at the block.
  struct Case {
    const char* name;
    std::string start;
    std::vector<std::string> replies;  // to frame 0, 1, ...; ACK after them
    TransferResult result;
    std::string shape;
  } cases[] = {
      {"NAK: the same block again", "C", {kNak}, TransferResult::complete, "1k 1k 2k E"},
      {"ten NAKs: the abort", "C", std::vector<std::string>(10, kNak), TransferResult::tooManyErrors,
       "1k 1k 1k 1k 1k 1k 1k 1k 1k 1k A"},
      {"nine NAKs still get through", "C", std::vector<std::string>(9, kNak), TransferResult::complete,
       "1k 1k 1k 1k 1k 1k 1k 1k 1k 1k 2k E"},
      {"CAN then NAK: sent again", "C", {kCan + kNak}, TransferResult::complete, "1k 1k 2k E"},
      {"CAN then ACK: sent", "C", {kCan + kAck}, TransferResult::complete, "1k 2k E"},
      {"CAN then noise then ACK: sent", "C", {kCan + "x" + kAck}, TransferResult::complete, "1k 2k E"},
      {"CAN CAN: cancelled", "C", {kCan + kCan}, TransferResult::cancelled, "1k"},
      {"CAN then silence: time-out", "C", {kCan}, TransferResult::timeOut, "1k"},
      {"silence: time-out", "C", {""}, TransferResult::timeOut, "1k"},
      {"other bytes before the ACK are dropped", "C", {"x\x01" + kAck}, TransferResult::complete, "1k 2k E"},
      // The receiver missed block 1 and asks for it again with its start
      // character; once block 1 is taken a "C" means nothing.
      {"C after block 1: block 1 again", "C", {"C"}, TransferResult::complete, "1k 1k 2k E"},
      {"G after block 1: block 1 again", "C", {"G"}, TransferResult::complete, "1k 1k 2k E"},
      {"C after block 2 is dropped", "C", {kAck, "C" + kAck}, TransferResult::complete, "1k 2k E"},
      {"ten requests for block 1: the abort", "C", std::vector<std::string>(10, "C"), TransferResult::tooManyErrors,
       "1k 1k 1k 1k 1k 1k 1k 1k 1k 1k A"},
      // Requests the receiver repeated while it waited for the first block
      // are answered by that block: they do not reject it.
      {"stale requests from the start are dropped", kNak + kNak + "CC", {}, TransferResult::complete, "1k 2k E"},
  };
  for (const Case& c : cases) {
    DoorFixture f;
    f.dir.write("F.BIN", pattern(2048));
    ScriptedPeer peer(*f.line, answers(c.replies));
    for (char ch : c.start) f.line->incoming.push_back(static_cast<unsigned char>(ch));
    EXPECT_EQ(sendFile(*f.door, f.dir.str() + "/F.BIN", TransferMode::xmodem1k, 1), c.result) << c.name;
    EXPECT_EQ(shape(peer.frames), c.shape) << c.name;
    // A re-send is the same block: same length, same data, same check.
    for (std::size_t i = 1; i < peer.frames.size(); ++i)
      if (peer.frames[i].kind == Frame::block && peer.frames[i].number == peer.frames[i - 1].number) {
        // Comparing neighbours is enough, since a re-send directly follows the send it repeats,
        // and with two blocks in the file a number cannot come round again.
        EXPECT_EQ(peer.frames[i].raw, peer.frames[i - 1].raw) << c.name;
      }
    // The box has to be closed on the failing ways out too, not only after a complete transfer.
    EXPECT_FALSE(f.door->sender.box.isOpen()) << c.name;
    if (c.result == TransferResult::complete) { EXPECT_EQ(peer.received(false), pattern(2048)) << c.name; }
  }
}

TEST_F(SenderTest, ANakShowsOnTheStatusLine) {
  std::string seen;
  std::string path = file("F.BIN", pattern(100));
  ScriptedPeer peer(*fx.line, [&](const Frame&, std::size_t i) {
    // Frame 1 is the re-send, and at that moment the status line still shows the error for frame
    // 0. The text is taken inside the callback because the box is gone when send returns.
    if (i == 1) seen = boxLine(fx.door->term.screen, 14);
    return i == 0 ? kNak : kAck;
  });
  caller("C");
  ASSERT_EQ(send(path, TransferMode::xmodem1k), TransferResult::complete);
  EXPECT_EQ(seen, centredField("Checksum Error Block  1"));
}

TEST_F(SenderTest, WireNumberWrapsWhileTheShownNumberKeepsCounting) {
  std::string path = file("BIG.BIN", pattern(300 * 128));
  std::string shownAt257;
  ScriptedPeer peer(*fx.line, [&](const Frame&, std::size_t i) {
    // Index 256 is block 257, just arriving and not yet answered, so the status line still names
    // block 256 as the last one sent.
    if (i == 256) shownAt257 = boxLine(fx.door->term.screen, 14);
    return kAck;
  });
  caller(kNak);
  ASSERT_EQ(send(path, TransferMode::xmodem), TransferResult::complete);
  // 300 data blocks and the EOT. Frame index and block number differ by one: block 255 is at index
  // 254, block 256 goes out as number 0 and block 257 as number 1.
  ASSERT_EQ(peer.frames.size(), 301u);
  EXPECT_EQ(peer.frames[254].number, 255);
  EXPECT_EQ(peer.frames[255].number, 0);
  EXPECT_TRUE(peer.frames[255].numberOk);
  EXPECT_EQ(peer.frames[256].number, 1);
  EXPECT_EQ(shownAt257, centredField("Sent Block  256"));
  EXPECT_EQ(peer.received(false), pattern(300 * 128));
}

TEST_F(SenderTest, YModemGStreamsWithoutWaiting) {
  std::string path = file("G.BIN", pattern(5000));
  // Answers only block 0 and the EOT, as a streaming receiver does.
  ScriptedPeer peer(*fx.line, [](const Frame& fr, std::size_t i) {
    return i == 0 ? "G"s : fr.kind == Frame::eot ? kAck : ""s;
  });
  caller("G");
  std::int64_t before = fx.clock.monotonicMs();
  ASSERT_EQ(send(path, TransferMode::ymodemG), TransferResult::complete);
  // 5000 bytes are four long blocks, 4096 bytes, and 904 bytes that need eight short blocks,
  // numbers 5 to 12.
  EXPECT_EQ(shape(peer.frames), "0 1k 2k 3k 4k 5 6 7 8 9 10 11 12 E");
  EXPECT_EQ(peer.received(true).substr(0, 5000), pattern(5000));
  // No reply was waited for: the only time that passed is the closing pause.
  EXPECT_LE(fx.clock.monotonicMs() - before, ticksToMs(37));
}

TEST_F(SenderTest, YModemGRepliesToADataBlock) {
  // The file of 1100 bytes gives one long block and one short block holding the last 76 bytes. An
  // empty entry in replies is a streaming receiver's normal silence, so the row with a G after
  // block 2 needs one to skip block 1.
  struct Case {
    const char* name;
    std::vector<std::string> replies;  // to frame 0 (block 0), 1, ...; nothing after them but for the EOT
    TransferResult result;
    std::string shape;
  } cases[] = {
      // Block 0 is answered with "G" alone, the go-ahead: the stream follows
      // at once, block 0 is never sent again.
      {"G after block 0", {"G"}, TransferResult::complete, "0 1k 2 E"},
      // One that ACKs block 0 before its "G" is streamed to as well.
      {"ACK and G after block 0", {kAck + "G"}, TransferResult::complete, "0 1k 2 E"},
      // A receiver that took block 0 and asks for nothing more is streamed to.
      {"ACK alone after block 0", {kAck}, TransferResult::complete, "0 1k 2 E"},
      // A NAK of block 0 is a block 0 missed, in the stream as anywhere.
      {"NAK after block 0", {kNak, "G"}, TransferResult::complete, "0 0 1k 2 E"},
      // A NAK stands until another character comes: ten sends, then the abort.
      {"NAK then silence", {"G", kNak}, TransferResult::tooManyErrors, "0 1k 1k 1k 1k 1k 1k 1k 1k 1k 1k A"},
      {"NAK then ACK", {"G", kNak, kAck}, TransferResult::complete, "0 1k 1k 2 E"},
      {"CAN CAN", {"G", kCan + kCan}, TransferResult::cancelled, "0 1k"},
      {"CAN then ACK", {"G", kCan + kAck}, TransferResult::complete, "0 1k 2 E"},
      // The first data block asked for again; later a "G" is nothing.
      {"G after block 1", {"G", "G"}, TransferResult::complete, "0 1k 1k 2 E"},
      {"G after block 2", {"G", "", "G"}, TransferResult::complete, "0 1k 2 E"},
  };
  for (const Case& c : cases) {
    DoorFixture f;
    f.dir.write("G.BIN", pattern(1100));
    ScriptedPeer peer(*f.line, [&c](const Frame& fr, std::size_t i) {
      // The EOT is checked before the list is used, because re-sends shift the frame indexes and
      // the EOT needs its ACK at whatever index it arrives. Unlike answers(), frames past the end
      // of the list get silence.
      if (fr.kind == Frame::eot) return kAck;
      return i < c.replies.size() ? c.replies[i] : ""s;
    });
    f.line->incoming.push_back('G');
    EXPECT_EQ(sendFile(*f.door, f.dir.str() + "/G.BIN", TransferMode::ymodemG, 1), c.result) << c.name;
    EXPECT_EQ(shape(peer.frames), c.shape) << c.name;
  }
}

// --- EOT ---

TEST_F(SenderTest, RepliesToTheEot) {
  // A failed EOT is simply sent again, up to ten times, whatever the failure was. This differs
  // from a data block, where silence ends the transfer as a time-out and a CAN waits for the next
  // character.
  struct Case {
    const char* name;
    std::vector<std::string> eotReplies;  // ACK after them
    TransferResult result;
    std::string shape;
  } cases[] = {
      {"first EOT NAKed", {kNak}, TransferResult::complete, "1k E E"},
      {"CAN counts as one failed EOT", {kCan}, TransferResult::complete, "1k E E"},
      {"silence counts as one failed EOT", {""}, TransferResult::complete, "1k E E"},
      {"ten failed EOTs: the abort", std::vector<std::string>(10, kNak), TransferResult::tooManyErrors,
       "1k E E E E E E E E E E A"},
  };
  for (const Case& c : cases) {
    DoorFixture f;
    f.dir.write("F.BIN", pattern(10));
    // Counts EOT frames alone, so that the answers in the list are not used up by the data block
    // before them.
    std::size_t eots = 0;
    ScriptedPeer peer(*f.line, [&](const Frame& fr, std::size_t) {
      if (fr.kind != Frame::eot) return kAck;
      return eots < c.eotReplies.size() ? c.eotReplies[eots++] : kAck;
    });
    f.line->incoming.push_back('C');
    EXPECT_EQ(sendFile(*f.door, f.dir.str() + "/F.BIN", TransferMode::xmodem1k, 1), c.result) << c.name;
    EXPECT_EQ(shape(peer.frames), c.shape) << c.name;
  }
}

// --- the file ---

TEST_F(SenderTest, AMissingFileGetsTheAbortAndResult1) {
  for (TransferMode mode : {TransferMode::xmodem, TransferMode::xmodem1k, TransferMode::ymodem, TransferMode::ymodemG}) {
    DoorFixture f;
    // Writing a file below SUB makes SUB a directory. The sender must treat a name that leads to a
    // directory like a name that does not exist.
    f.dir.write("SUB/X", "x");
    for (std::string name : {f.dir.str() + "/NOPE.ZIP", f.dir.str() + "/SUB"}) {
      f.line->incoming.push_back('C');
      EXPECT_EQ(sendFile(*f.door, name, mode, 2), TransferResult::noSuchFile) << name;
      EXPECT_EQ(f.takeSent(), kAbort) << name;
      EXPECT_GE(f.line->drains, 1);
      // The call is made as part of a batch of two, yet a missing file must not count as one of
      // its calls.
      EXPECT_EQ(f.door->sender.batchCallCount, 0);
      EXPECT_FALSE(f.door->sender.box.isOpen());
      // Drops a start character that may still be queued, so the next name begins with an empty
      // line.
      f.line->incoming.clear();
    }
  }
}

// --- the box and the completion line ---

TEST_F(SenderTest, BoxNamesTheFileAndProtocolAndIsGoneAfterwards) {
  // The count is rounded up in units of the mode: 3000 bytes are 24 blocks of 128 in plain XModem
  // and 3 blocks of 1024 in the others. YModem shows 3 even though it sends its last 952 bytes as
  // short blocks.
  struct Case {
    TransferMode mode;
    std::string start;
    std::string secondLine;
  } cases[] = {
      {TransferMode::xmodem, kNak, "XModem Checksum 24 Blocks"},
      {TransferMode::xmodem1k, "C", "XModem CRC 3 Blocks"},
      {TransferMode::ymodem, "C", "YModem  3 Blocks"},
      {TransferMode::ymodemG, "G", "YModem-G 3 Blocks"},
  };
  for (const Case& c : cases) {
    DoorFixture f;
    f.dir.write("WORK/FOO.ZIP", pattern(3000));
    // Gives the cells varying characters and each row its own attribute, so that a cell the box
    // fails to put back is found by the comparison with the saved screen. On a blank screen such a
    // cell could go unnoticed.
    for (int r = 1; r <= 25; ++r)
      for (int col = 1; col <= 80; ++col)
        f.door->term.screen.at(r, col) = Cell{static_cast<std::uint8_t>('a' + (r + col) % 26), static_cast<std::uint8_t>(r)};
    ScreenModel before = f.door->term.screen;
    std::string first, second;
    ScriptedPeer peer(*f.line, [&](const Frame&, std::size_t i) {
      // Both lines must already be on the screen when the first frame goes out; after the transfer
      // the box has been taken away.
      if (i == 0) {
        first = f.door->term.screen.rowText(11, 22, 35);
        second = f.door->term.screen.rowText(12, 22, 35);
      }
      if (i == 0) return kAck + c.start;
      return c.mode == TransferMode::ymodemG ? ""s : kAck;
    });
    for (char ch : c.start) f.line->incoming.push_back(static_cast<unsigned char>(ch));
    // With a drive and directories in the name the box names the file alone.
    f.line->onTransmit = [&, inner = f.line->onTransmit](std::string_view b) {
      // The handler already installed is captured before it is replaced and has to be called
      // first, otherwise the peer would no longer see the frames.
      inner(b);
      // In YModem-G the peer's callback stays silent after block 0, so this ACK is the one that
      // answers the EOT and lets the transfer complete.
      if (b == "\x04") f.line->incoming.push_back(6);
    };
    ASSERT_EQ(sendFile(*f.door, f.dir.str() + "/WORK/FOO.ZIP", c.mode, 1), TransferResult::complete) << c.secondLine;
    EXPECT_EQ(first, centredField("Sending FOO.ZIP by")) << c.secondLine;
    EXPECT_EQ(second, centredField(c.secondLine));
    EXPECT_TRUE(f.door->term.screen == before) << c.secondLine;
    EXPECT_FALSE(f.door->sender.box.isOpen());
  }
}

TEST_F(SenderTest, CompletionLineShowsTheRate) {
  // The rate is whole bytes over whole seconds, both rounded down: 10240 / 11 gives 930. With 95
  // ms per reply the eleven replies take 1045 ms, which is 19 ticks and still one second, so the
  // full 10240 is shown.
  struct Case {
    std::int64_t msPerReply;
    std::string line;
  } cases[] = {
      // Ten blocks and the EOT, a second each: 11 s, 10240 bytes.
      {1000, "Transfer Complete 930 Chars/Sec"},
      // Under a second counts as one.
      {0, "Transfer Complete 10240 Chars/Sec"},
      // 19 ticks are one whole second.
      {95, "Transfer Complete 10240 Chars/Sec"},
  };
  for (const Case& c : cases) {
    DoorFixture f;
    f.dir.write("F.BIN", pattern(10240));
    ScriptedPeer peer(*f.line, [&](const Frame&, std::size_t) {
      // The clock moves only here, once for each of the eleven frames, which makes the transfer
      // time exact.
      f.clock.advance(c.msPerReply);
      return kAck;
    });
    f.line->incoming.push_back('C');
    std::int64_t before = f.clock.monotonicMs();
    ASSERT_EQ(sendFile(*f.door, f.dir.str() + "/F.BIN", TransferMode::xmodem1k, 1), TransferResult::complete);
    EXPECT_EQ(f.console.lastRendered.rowText(14, 22, 35), centredField(c.line));
    // The closing pause of 36 ticks.
    EXPECT_GE(f.clock.monotonicMs() - before, 11 * c.msPerReply + ticksToMs(35));
  }
}

TEST_F(SenderTest, EveryByteReadResetsTheIdleMinutes) {
  std::string path = file("F.BIN", "abc");
  ScriptedPeer peer(*fx.line, [&](const Frame&, std::size_t) {
    // Set again at every frame, so the zero at the end must come from reading the reply to the
    // last frame and not from the start character.
    fx.door->call.idleMinutes = 4;
    return "x" + kAck;
  });
  caller("C");
  fx.door->call.idleMinutes = 4;
  ASSERT_EQ(send(path, TransferMode::xmodem1k), TransferResult::complete);
  EXPECT_EQ(fx.door->call.idleMinutes, 0);
}

TEST_F(SenderTest, MinuteTicksRunDuringATransferAndTheTimeLimitEndsIt) {
  // 150 blocks and the EOT at one second each take 151 seconds, so two minute ticks fall within
  // the transfer. With a limit of 2 the second tick ends the call in the middle of the file; with
  // 100 the same two ticks pass and the file is finished.
  struct Case {
    std::int16_t timeLimit;
    bool ends;
  } cases[] = {{100, false}, {2, true}};
  for (const Case& c : cases) {
    DoorFixture f;
    f.door->call.timeLimit = c.timeLimit;
    f.door->call.minutesLeft = 100;
    f.door->config.idleLimit = 30;
    f.door->startMinuteTimer();
    f.dir.write("F.BIN", pattern(150 * 1024));
    // Every block is answered at once, a second later on the clock.
    ScriptedPeer peer(*f.line, [&](const Frame&, std::size_t) {
      f.clock.advance(1000);
      return kAck;
    });
    f.line->incoming.push_back('C');
    bool ended = f.runUntilEnd([&] { sendFile(*f.door, f.dir.str() + "/F.BIN", TransferMode::xmodem1k, 1); });
    EXPECT_EQ(ended, c.ends) << c.timeLimit;
    EXPECT_EQ(f.door->call.elapsedMinutes, 2) << c.timeLimit;
    EXPECT_EQ(f.door->call.idleMinutes, 0) << c.timeLimit;  // the transfer keeps the caller active
    EXPECT_FALSE(f.door->sender.box.isOpen());
  }
}

// --- batches ---

TEST_F(SenderTest, EndOfBatchCall) {
  // batchCallCount rises with each file sent. Once it has reached the number of files, the next
  // call is taken as the end of the batch: YModem sends a block 0 of 128 zero bytes, XModem sends
  // nothing, and the count returns to 0.
  struct Case {
    TransferMode mode;
    int files;
    std::string endShape;  // what the call after the last file sends
  } cases[] = {
      {TransferMode::xmodem1k, 1, ""},
      {TransferMode::xmodem, 2, ""},
      {TransferMode::ymodem, 1, "0"},
      {TransferMode::ymodemG, 2, "0"},
  };
  for (const Case& c : cases) {
    DoorFixture f;
    f.dir.write("A", pattern(10));
    ScriptedPeer peer(*f.line, test::ackAll);
    for (int i = 1; i <= c.files; ++i) {
      f.line->incoming.push_back('C');
      ASSERT_EQ(sendFile(*f.door, f.dir.str() + "/A", c.mode, c.files), TransferResult::complete);
      EXPECT_EQ(f.door->sender.batchCallCount, i);
    }
    // Clears what the files themselves sent, so that endShape describes the closing call alone.
    peer.frames.clear();
    f.takeSent();
    f.line->incoming.push_back('C');
    // The name passed with the end-of-batch call is not used.
    EXPECT_EQ(sendFile(*f.door, "\"\"", c.mode, c.files), TransferResult::complete);
    EXPECT_EQ(shape(peer.frames), c.endShape);
    if (!c.endShape.empty()) { EXPECT_EQ(peer.frames[0].data, std::string(128, '\0')); }
    if (c.endShape.empty()) { EXPECT_EQ(f.line->incoming.size(), 1u); }  // the line was not touched
    EXPECT_EQ(f.door->sender.batchCallCount, 0);
  }
}

TEST_F(SenderTest, ClosingBlockOfABatch) {
  struct Case {
    const char* name;
    std::vector<std::string> replies;
    TransferResult result;
    std::string shape;
  } cases[] = {
      {"ACK", {kAck}, TransferResult::complete, "0"},
      {"NAK then ACK", {kNak, kAck}, TransferResult::complete, "0 0"},
      // A receiver that took it and left at once: the batch is over.
      {"silence", {""}, TransferResult::complete, "0"},
      {"CAN CAN", {kCan + kCan}, TransferResult::cancelled, "0"},
  };
  for (const Case& c : cases) {
    DoorFixture f;
    ScriptedPeer peer(*f.line, answers(c.replies));
    f.line->incoming.push_back('C');
    std::int64_t before = f.clock.monotonicMs();
    // With a batch of 0 files the count of 0 already matches, so this very first call is the
    // closing one and no file is needed.
    EXPECT_EQ(sendFile(*f.door, "", TransferMode::ymodem, 0), c.result) << c.name;
    EXPECT_EQ(shape(peer.frames), c.shape) << c.name;
    // Silence after the closing block is given up within 57 ticks and counts as success, in
    // contrast to the 1080 ticks allowed for the start character.
    EXPECT_LE(f.clock.monotonicMs() - before, ticksToMs(57)) << c.name;
  }
}

TEST_F(SenderTest, AStoppedBatchLeavesTheCountAtZero) {
  std::string good = file("GOOD", pattern(10));
  int ones = 0;
  ScriptedPeer peer(*fx.line, [&](const Frame& fr, std::size_t i) {
    // Each file is a single data block, so the second block numbered 1 belongs to the second file,
    // and the cancel falls there.
    return fr.number == 1 && ++ones == 2 ? kCan + kCan : test::ackAll(fr, i);
  });
  // First batch of three: the first file goes, the second is cancelled.
  caller("C");
  ASSERT_EQ(send(good, TransferMode::ymodem, 3), TransferResult::complete);
  caller("C");
  ASSERT_EQ(send(good, TransferMode::ymodem, 3), TransferResult::cancelled);
  EXPECT_EQ(fx.door->sender.batchCallCount, 0);
  // A batch of one: the second call is the end of that batch.
  peer.frames.clear();
  // If the cancelled batch had left its count at 1, the first call below would be taken as the end
  // of a batch of one and would send an empty block 0 instead of the file. The expected shape has
  // the whole file first and the closing block after it.
  ScriptedPeer fine(*fx.line, test::ackAll);
  caller("C");
  ASSERT_EQ(send(good, TransferMode::ymodem, 1), TransferResult::complete);
  caller("C");
  ASSERT_EQ(send(good, TransferMode::ymodem, 1), TransferResult::complete);
  EXPECT_EQ(shape(fine.frames), "0 1 E 0");
  EXPECT_EQ(fine.frames.back().data, std::string(128, '\0'));
}

// --- hang-up ---

TEST_F(SenderTest, HangUpInEveryPhaseEndsTheCall) {
  // In XModem-1K the 3000 bytes are frames 0 to 2 and the EOT is frame 3. In the YModem modes
  // frame 0 is block 0, so frame 2 of the YModem-G row is the second block of the stream.
  struct Case {
    const char* name;
    TransferMode mode;
    int hangAtFrame;  // -1: before the start character
  } cases[] = {
      {"waiting for the start", TransferMode::ymodem, -1},
      {"after block 0", TransferMode::ymodem, 0},
      {"after a data block", TransferMode::xmodem1k, 1},
      {"after the EOT", TransferMode::xmodem1k, 3},
      {"streaming", TransferMode::ymodemG, 2},
  };
  for (const Case& c : cases) {
    DoorFixture f;
    f.dir.write("F.BIN", pattern(3000));
    ScreenModel before = f.door->term.screen;
    ScriptedPeer peer(*f.line, [&](const Frame&, std::size_t i) {
      if (static_cast<int>(i) == c.hangAtFrame) f.line->hangUpNow();
      const std::string start = c.mode == TransferMode::ymodemG ? "G" : "C";
      if (i == 0 && c.mode != TransferMode::xmodem1k) return kAck + start;
      return c.mode == TransferMode::ymodemG && i > 0 ? ""s : kAck;
    });
    // With no start character queued, the hang-up comes from the script while the sender is still
    // waiting for one.
    if (c.hangAtFrame < 0)
      f.script.wait(1000).hangup();
    else
      f.line->incoming.push_back(c.mode == TransferMode::ymodemG ? 'G' : 'C');
    f.script.whenExhausted = test::WhenExhausted::fail;
    bool ended = f.runUntilEnd([&] { sendFile(*f.door, f.dir.str() + "/F.BIN", c.mode, 1); });
    EXPECT_TRUE(ended) << c.name;
    // The call ends from inside sendFile, so the box must be removed and the batch count reset on
    // that way out as well.
    EXPECT_TRUE(f.door->term.screen == before) << c.name;
    EXPECT_EQ(f.door->sender.batchCallCount, 0) << c.name;
  }
}

// The real line notices a hang-up while the sender looks for a reply (a read
// that fails) and then leaves the poll set: the sender must hang up there
// and then, not after the reply's whole wait of 1080 ticks.
TEST_F(SenderTest, CarrierFoundGoneWhileLookingForAReplyHangsUpAtOnce) {
  struct Case {
    const char* name;
    int goneAfterFrame;  // -1: while waiting for the start character
  } cases[] = {{"start", -1}, {"data block", 1}, {"EOT", 3}};
  for (const Case& c : cases) {
    DoorFixture f;
    f.dir.write("F.BIN", pattern(3000));
    f.line->leavesPollWhenLost = true;
    bool armed = c.goneAfterFrame < 0;
    std::int64_t goneAtMs = -1;
    // Runs while the sender looks for input and drops the carrier at that very moment, once armed.
    // The hungUp check keeps goneAtMs at the first loss, even if the sender looks again.
    f.line->onCharsWaiting = [&] {
      if (!armed || f.line->hungUp()) return;
      f.line->hangUpNow();
      goneAtMs = f.clock.monotonicMs();
    };
    ScriptedPeer peer(*f.line, [&](const Frame&, std::size_t i) {
      if (static_cast<int>(i) == c.goneAfterFrame) armed = true;
      return kAck;
    });
    if (c.goneAfterFrame >= 0) f.line->incoming.push_back('C');
    f.script.whenExhausted = test::WhenExhausted::fail;
    bool ended = f.runUntilEnd([&] { sendFile(*f.door, f.dir.str() + "/F.BIN", TransferMode::xmodem1k, 1); });
    EXPECT_TRUE(ended) << c.name;
    // Equality leaves no room for any wait: the clock must not have moved between the loss of the
    // carrier and the end of the call.
    EXPECT_EQ(f.clock.monotonicMs(), goneAtMs) << c.name;
  }
}

}  // namespace
}  // namespace kestamor
