// The sender against receivers as they really behave: a receiver that asks
// for a block again with "C" instead of a NAK, one that clears its input
// before it asks for the data, cancels at any moment, and a YModem-G choice
// met by a plain YModem receiver. All on the fake clock.
#include <gtest/gtest.h>

#include "download/file_sender.h"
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

std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 13 + i / 241) & 0xFF);
  return s;
}

// A receiver that behaves as lrzsz's rb and rx do: it asks with "C"; after
// block 0 it ACKs and asks for the data with "C"; a block that arrives damaged
// is asked for again with "C" while no data block has been taken yet, and
// NAKed afterwards. The frame at index damaged arrives with a flipped byte.
class CheckingReceiver {
 public:
  CheckingReceiver(test::FakeLine& line, bool ymodem, int damaged)
      : ymodem_(ymodem), damaged_(damaged), peer(line, [this](const Frame& f, std::size_t i) { return answer(f, i); }) {}

  std::string answer(const Frame& f, std::size_t i) {
    if (f.kind == Frame::eot) return kAck;
    if (f.kind != Frame::block) return "";
    int due = wantBlockZero_ ? 0 : (taken_ + 1) & 0xFF;
    if (static_cast<int>(i) == damaged_ || f.number != due) return taken_ == 0 ? "C" : kNak;
    if (wantBlockZero_) {
      wantBlockZero_ = false;
      return kAck + "C";
    }
    ++taken_;
    return kAck;
  }

 private:
  bool ymodem_;
  int damaged_;
  bool wantBlockZero_ = ymodem_;
  int taken_ = 0;

 public:
  ScriptedPeer peer;
};

TEST(SenderReceiversTest, ABlockAskedForAgainWithCIsSentAgain) {
  struct Case {
    const char* name;
    TransferMode mode;
    int damaged;  // index of the frame that arrives damaged
    std::string shape;
  } cases[] = {
      {"block 0 damaged", TransferMode::ymodem, 0, "0 0 1k 2 E"},
      {"block 1 damaged", TransferMode::ymodem, 1, "0 1k 1k 2 E"},
      {"block 2 damaged: NAK", TransferMode::ymodem, 2, "0 1k 2 2 E"},
      {"block 0 damaged, YModem-G chosen, C receiver", TransferMode::ymodemG, 0, "0 0 1k 2 E"},
      {"XModem-1K block 1 damaged", TransferMode::xmodem1k, 0, "1k 1k 2k E"},
      {"XModem-1K block 2 damaged: NAK", TransferMode::xmodem1k, 1, "1k 2k 2k E"},
  };
  for (const Case& c : cases) {
    DoorFixture f;
    f.dir.write("F.BIN", pattern(1100));
    bool ymodem = c.mode != TransferMode::xmodem1k;
    CheckingReceiver receiver(*f.line, ymodem, c.damaged);
    f.line->incoming.push_back('C');
    std::int64_t before = f.clock.monotonicMs();
    EXPECT_EQ(sendFile(*f.door, f.dir.str() + "/F.BIN", c.mode, 1), TransferResult::complete) << c.name;
    EXPECT_EQ(shape(receiver.peer.frames), c.shape) << c.name;
    std::string got = receiver.peer.received(ymodem);
    EXPECT_EQ(got.substr(0, 1100), pattern(1100)) << c.name;
    // No reply was waited out: the only time spent is the closing pause.
    EXPECT_LE(f.clock.monotonicMs() - before, ticksToMs(37)) << c.name;
  }
}

// The door's checkpoint asks the line for its carrier right after a block,
// which reads whatever has arrived into the line's buffer; bytes read there
// wake no wait. A receiver whose answer is in by then (a fast line, a door
// slowed by a busy machine) used to be slept through until its own timeout
// or the minute tick; it is taken at once.
TEST(SenderReceiversTest, AnAnswerTheCarrierCheckReadAheadIsNotSleptThrough) {
  struct Case {
    TransferMode mode;
    std::string start;
  } cases[] = {{TransferMode::xmodem1k, "C"}, {TransferMode::ymodem, "C"}, {TransferMode::ymodemG, "G"}};
  for (const Case& c : cases) {
    DoorFixture f;
    f.dir.write("F.BIN", pattern(5000));
    constexpr std::int64_t kPerFrameMs = 600;  // so that a checkpoint is due after every block
    ScriptedPeer peer(*f.line, [&](const Frame& fr, std::size_t) {
      f.clock.advance(kPerFrameMs);
      if (test::namesAFile(fr)) return kAck + c.start;
      if (c.mode == TransferMode::ymodemG && fr.kind == Frame::block) return ""s;
      return kAck;
    });
    f.line->incoming.push_back(static_cast<unsigned char>(c.start[0]));
    const std::int64_t before = f.clock.monotonicMs();
    EXPECT_EQ(sendFile(*f.door, f.dir.str() + "/F.BIN", c.mode, 1), TransferResult::complete) << c.start;
    EXPECT_EQ(peer.received(c.mode != TransferMode::xmodem1k).substr(0, 5000), pattern(5000)) << c.start;
    const auto frames = static_cast<std::int64_t>(peer.frames.size());
    EXPECT_LE(f.clock.monotonicMs() - before, frames * kPerFrameMs + ticksToMs(37)) << shape(peer.frames);
  }
}

// lrzsz's rb ACKs block 0, opens its file, clears its input and only then
// asks for the data: whatever was sent before its "C" is lost.
TEST(SenderReceiversTest, AReceiverThatClearsItsInputBeforeAskingForTheData) {
  for (TransferMode mode : {TransferMode::ymodem, TransferMode::ymodemG}) {
    DoorFixture f;
    f.dir.write("F.BIN", pattern(3000));
    const std::int64_t flushAtMs = f.clock.monotonicMs() + 300;
    std::string start = mode == TransferMode::ymodemG ? "G" : "C";
    std::int64_t lost = 0;
    ScriptedPeer peer(*f.line, [&](const Frame& fr, std::size_t i) {
      if (i == 0) return kAck;  // its "C" follows 0.3 s later
      if (f.clock.monotonicMs() < flushAtMs) {
        ++lost;
        return ""s;
      }
      if (mode == TransferMode::ymodemG && fr.kind == Frame::block) return ""s;
      return kAck;
    });
    f.line->incoming.push_back(static_cast<unsigned char>(start[0]));
    f.script.wait(300).remote(start);
    f.script.whenExhausted = test::WhenExhausted::runClock;
    std::int64_t before = f.clock.monotonicMs();
    EXPECT_EQ(sendFile(*f.door, f.dir.str() + "/F.BIN", mode, 1), TransferResult::complete) << start;
    EXPECT_EQ(lost, 0) << start;
    EXPECT_EQ(peer.received(true).substr(0, 3000), pattern(3000)) << start;
    EXPECT_LE(f.clock.monotonicMs() - before, 300 + ticksToMs(37)) << start;
  }
}

TEST(SenderReceiversTest, TwoCansEndTheTransferAtAnyMomentWithinASecond) {
  struct Case {
    const char* name;
    TransferMode mode;
    std::string start;
    // The frame whose answer is CAN CAN: "E" the EOT, else its index.
    std::string at;
    std::string shape;
  } cases[] = {
      {"XModem-1K: answer to the EOT", TransferMode::xmodem1k, "C", "E", "1k 2k E"},
      {"YModem: answer to the EOT", TransferMode::ymodem, "C", "E", "0 1k 2 E"},
      {"YModem-G: after the stream", TransferMode::ymodemG, "G", "E", "0 1k 2 E"},
      {"YModem-G: in the stream", TransferMode::ymodemG, "G", "1", "0 1k"},
      {"YModem: answer to block 0", TransferMode::ymodem, "C", "0", "0"},
      {"YModem: in place of the request for the data", TransferMode::ymodem, "C", "0+", "0"},
      {"YModem: answer to a data block", TransferMode::ymodem, "C", "2", "0 1k 2"},
  };
  for (const Case& c : cases) {
    DoorFixture f;
    f.dir.write("F.BIN", pattern(1100));
    bool streaming = c.mode == TransferMode::ymodemG;
    std::int64_t cancelledAt = -1;
    ScriptedPeer peer(*f.line, [&](const Frame& fr, std::size_t i) {
      bool here = c.at == "E" ? fr.kind == Frame::eot : c.at == "0+" ? i == 0 : std::to_string(i) == c.at;
      if (here) {
        cancelledAt = f.clock.monotonicMs();
        return (c.at == "0+" ? kAck : ""s) + kCan + kCan;
      }
      if (test::namesAFile(fr)) return kAck + c.start;
      if (streaming && fr.kind == Frame::block) return ""s;
      return kAck;
    });
    f.line->incoming.push_back(static_cast<unsigned char>(c.start[0]));
    EXPECT_EQ(sendFile(*f.door, f.dir.str() + "/F.BIN", c.mode, 1), TransferResult::cancelled) << c.name;
    EXPECT_EQ(shape(peer.frames), c.shape) << c.name;
    ASSERT_GE(cancelledAt, 0) << c.name;
    EXPECT_LE(f.clock.monotonicMs() - cancelledAt, 1000) << c.name;
    EXPECT_FALSE(f.door->sender.box.isOpen()) << c.name;
  }
}

TEST(SenderReceiversTest, ALoneCanAtTheEotIsOneFailedEotAfterASecond) {
  DoorFixture f;
  f.dir.write("F.BIN", pattern(10));
  int eots = 0;
  std::vector<std::int64_t> eotAt;
  ScriptedPeer peer(*f.line, [&](const Frame& fr, std::size_t) {
    if (fr.kind != Frame::eot) return kAck;
    eotAt.push_back(f.clock.monotonicMs());
    return ++eots == 1 ? kCan : kAck;
  });
  f.line->incoming.push_back('C');
  EXPECT_EQ(sendFile(*f.door, f.dir.str() + "/F.BIN", TransferMode::xmodem1k, 1), TransferResult::complete);
  EXPECT_EQ(shape(peer.frames), "1k E E");
  ASSERT_EQ(eotAt.size(), 2u);
  EXPECT_LE(eotAt[1] - eotAt[0], 1100);
}

// YModem-G chosen, but the receiver asks with "C": a plain YModem receiver
// that ACKs every block. It gets YModem's waits, and the box says so.
TEST(SenderReceiversTest, YModemGMetByACReceiverFallsBackToAckedBlocks) {
  DoorFixture f;
  f.dir.write("F.BIN", pattern(5000));
  std::string secondLine;
  int sentOverAnAck = 0;
  ScriptedPeer peer(*f.line, [&](const Frame& fr, std::size_t i) {
    if (i == 0) secondLine = f.door->term.screen.rowText(12, 22, 35);
    return test::ackAll(fr, i);
  });
  auto inner = f.line->onTransmit;
  f.line->onTransmit = [&](std::string_view bytes) {
    // A streaming sender sends the next block before it has read the ACK.
    if (!f.line->incoming.empty()) ++sentOverAnAck;
    inner(bytes);
  };
  f.line->incoming.push_back('C');
  EXPECT_EQ(sendFile(*f.door, f.dir.str() + "/F.BIN", TransferMode::ymodemG, 1), TransferResult::complete);
  EXPECT_EQ(secondLine, centredField("YModem (no G) 5 Blocks"));
  EXPECT_EQ(sentOverAnAck, 0);
  EXPECT_EQ(peer.received(true).substr(0, 5000), pattern(5000));

  // The same choice met by a streaming receiver streams.
  DoorFixture g;
  g.dir.write("F.BIN", pattern(5000));
  std::string streamLine;
  ScriptedPeer streamer(*g.line, [&](const Frame& fr, std::size_t i) {
    if (i == 0) streamLine = g.door->term.screen.rowText(12, 22, 35);
    if (i == 0) return "G"s;
    return fr.kind == Frame::eot ? kAck : ""s;
  });
  g.line->incoming.push_back('G');
  EXPECT_EQ(sendFile(*g.door, g.dir.str() + "/F.BIN", TransferMode::ymodemG, 1), TransferResult::complete);
  EXPECT_EQ(streamLine, centredField("YModem-G 5 Blocks"));
}

// The sysop sees the box (and the screen behind it) as soon as the door
// starts waiting for the caller's receiver, not when the receiver answers.
TEST(SenderReceiversTest, TheBoxIsOnTheConsoleWhileTheDoorWaitsForTheReceiver) {
  struct Case {
    TransferMode mode;
    std::string start;
    std::string waiting, sending;  // the box's second line before and after the start
  } cases[] = {
      {TransferMode::ymodem, "C", "YModem  1 Blocks", "YModem  1 Blocks"},
      {TransferMode::xmodem1k, kNak, "XModem CRC 1 Blocks", "XModem Checksum 1 Blocks"},
      {TransferMode::ymodemG, "G", "YModem-G 1 Blocks", "YModem-G 1 Blocks"},
  };
  for (const Case& c : cases) {
    DoorFixture f;
    f.dir.write("F.BIN", pattern(100));
    f.door->term.localAt(20, 18);
    f.door->term.localWrite("Ready to Transmit!  ");
    std::string firstWhileWaiting, secondWhileWaiting, readyWhileWaiting, secondWhileSending;
    ScriptedPeer peer(*f.line, [&](const Frame& fr, std::size_t i) {
      if (i == 0) secondWhileSending = f.door->term.screen.rowText(12, 22, 35);
      if (test::namesAFile(fr)) return c.mode == TransferMode::ymodemG ? "G"s : kAck + "C";
      return c.mode == TransferMode::ymodemG && fr.kind == Frame::block ? ""s : kAck;
    });
    f.script.wait(20000).call([&] {
      firstWhileWaiting = f.console.lastRendered.rowText(11, 22, 35);
      secondWhileWaiting = f.console.lastRendered.rowText(12, 22, 35);
      readyWhileWaiting = f.console.lastRendered.rowText(20, 18, 20);
    }).remote(c.start);
    EXPECT_EQ(sendFile(*f.door, f.dir.str() + "/F.BIN", c.mode, 1), TransferResult::complete) << c.waiting;
    EXPECT_EQ(firstWhileWaiting, centredField("Sending F.BIN by")) << c.waiting;
    EXPECT_EQ(secondWhileWaiting, centredField(c.waiting));
    EXPECT_EQ(readyWhileWaiting, "Ready to Transmit!  ");
    EXPECT_EQ(secondWhileSending, centredField(c.sending));
    EXPECT_FALSE(f.door->sender.box.isOpen());
  }
}


// When the download manager closes the batch with the end-of-batch call, the
// last file's closing pause does not hold up the receiver: the closing block
// goes out at once while the rate stays on the box for the same pause. The
// pause between two files stays as it is, and so does the last file's pause
// of a plain call.
TEST(SenderReceiversTest, TheLastFilesPauseDoesNotHoldUpTheEndOfTheBatch) {
  for (TransferMode mode : {TransferMode::ymodem, TransferMode::xmodem1k}) {
    for (bool follows : {true, false}) {
      const bool ymodem = mode == TransferMode::ymodem;
      SCOPED_TRACE(std::string(ymodem ? "YModem, " : "XModem-1K, ") +
                   (follows ? "the end-of-batch call follows" : "a plain call"));
      DoorFixture f;
      f.door->sender.batchEndFollows = follows;
      f.dir.write("A.BIN", pattern(300));
      f.dir.write("B.BIN", pattern(500));
      std::vector<std::int64_t> eotAt, blockZeroAt;
      bool boxOpenAtEnd = false, rateShownAtEnd = false;
      ScriptedPeer peer(*f.line, [&](const Frame& fr, std::size_t i) {
        if (fr.kind == Frame::eot) {
          eotAt.push_back(f.clock.monotonicMs());
          return kAck + "C";  // and the request for the next file
        }
        if (fr.kind == Frame::block && fr.number == 0 && ymodem) {
          blockZeroAt.push_back(f.clock.monotonicMs());
          if (!test::namesAFile(fr)) {
            boxOpenAtEnd = f.door->sender.box.isOpen();
            for (int r = 1; r <= 25; ++r)
              rateShownAtEnd = rateShownAtEnd || f.row(r).find("Transfer Complete") != std::string::npos;
          }
        }
        return test::ackAll(fr, i);
      });
      f.line->incoming.push_back('C');
      ASSERT_EQ(sendFile(*f.door, f.dir.str() + "/A.BIN", mode, 2), TransferResult::complete);
      ASSERT_EQ(sendFile(*f.door, f.dir.str() + "/B.BIN", mode, 2), TransferResult::complete);
      const std::int64_t lastFileBack = f.clock.monotonicMs();
      ASSERT_EQ(sendFile(*f.door, "", mode, 2), TransferResult::complete);
      ASSERT_EQ(eotAt.size(), 2u);
      if (ymodem) {
        ASSERT_EQ(blockZeroAt.size(), 3u);
        // Between the files: the pause of 36 ticks.
        EXPECT_GE(blockZeroAt[1] - eotAt[0], ticksToMs(36));
        if (follows) {
          EXPECT_EQ(blockZeroAt[2], eotAt[1]);
          EXPECT_TRUE(boxOpenAtEnd);
          EXPECT_TRUE(rateShownAtEnd);
        } else {
          EXPECT_GE(blockZeroAt[2] - eotAt[1], ticksToMs(36));
          EXPECT_FALSE(boxOpenAtEnd);
        }
      }
      EXPECT_EQ(lastFileBack - eotAt[1] < ticksToMs(36), follows);
      // Either way the box was up for the whole pause and is gone now.
      EXPECT_GE(f.clock.monotonicMs() - eotAt[1], ticksToMs(36));
      EXPECT_FALSE(f.door->sender.box.isOpen());
      EXPECT_EQ(f.door->sender.boxHeldUntilMs, 0);
    }
  }
}

// A batch that stops after its last file, before the end-of-batch call,
// leaves no box behind: the next batch's first call closes it.
TEST(SenderReceiversTest, AHeldBoxGoesWithTheNextBatch) {
  DoorFixture f;
  f.door->sender.batchEndFollows = true;
  f.dir.write("A.BIN", pattern(300));
  ScriptedPeer peer(*f.line, [&](const Frame& fr, std::size_t i) {
    if (fr.kind == Frame::eot) return kAck + "C";
    return test::ackAll(fr, i);
  });
  f.line->incoming.push_back('C');
  ASSERT_EQ(sendFile(*f.door, f.dir.str() + "/A.BIN", TransferMode::ymodem, 1), TransferResult::complete);
  EXPECT_TRUE(f.door->sender.box.isOpen());
  f.door->sender.batchCallCount = 0;  // the batch was given up
  ASSERT_EQ(sendFile(*f.door, f.dir.str() + "/A.BIN", TransferMode::ymodem, 2), TransferResult::complete);
  EXPECT_EQ(f.door->sender.boxHeldUntilMs, 0);
  EXPECT_FALSE(f.door->sender.box.isOpen());
}

}  // namespace
}  // namespace kestamor
