// The sender against real receivers on ptys: lrzsz's rb and rx, and a
// streaming receiver of our own for YModem-G.
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "core/door.h"
#include "download/file_sender.h"
#include "download/pty_peer.h"
#include "platform/os/poll_waiter.h"
#include "platform/line/serial_port.h"
#include "support/door_fixture.h"
#include "support/door_pauses.h"
#include "support/env_setting.h"
#include "support/processes.h"

namespace kestamor {
namespace {

using test::Peer;
using test::PtyRelay;
using test::TempDir;

// The same size and seed give the same bytes each time. Bits 16 to 23 are used because the lowest
// bits of such a generator repeat after a few steps.
std::string pattern(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 16);
  }
  return s;
}

struct SourceFile {
  std::string name;
  std::string bytes;
};

// A door on a real pty line, sending to whatever sits at the other end.
class RealLineDoor {
 public:
  explicit RealLineDoor(const std::string& device) : waiter_(clock_), door(console_, clock_, waiter_, src.str()) {
    door.call.local = false;
    std::string error;
    auto line = openTtyLine(device, &error);
    // ASSERT cannot be used in a constructor, so a line that won't open is reported by an
    // exception, which fails the test.
    if (!line) throw std::runtime_error(error);
    door.attachLine(std::move(line));
  }
  std::string put(const SourceFile& f) {
    src.write(f.name, f.bytes);
    return src.str() + "/" + f.name;
  }
  // Every file, then the end-of-batch call; the results in order.
  std::vector<TransferResult> sendBatch(const std::vector<SourceFile>& files, TransferMode mode) {
    std::vector<std::string> paths;
    // All files are on disk before the first one is sent.
    for (const SourceFile& f : files) paths.push_back(put(f));
    std::vector<TransferResult> results;
    int n = static_cast<int>(files.size());
    for (const std::string& p : paths) results.push_back(sendFile(door, p, mode, n));
    // The empty name closes the batch, so there is one result more than there are files.
    results.push_back(sendFile(door, "", mode, n));
    return results;
  }

  TempDir src;

 private:
  // The sender's pauses short, as for the built door in the harnesses: the
  // relay keeps every byte. Read by the clock when it is made.
  test::EnvSetting shortPauses_{kTestPauseDivisorVariable, test::kShortPauseDivisor};
  RealClock clock_;
  PollWaiter waiter_;
  HeadlessConsole console_;

 public:
  // Declared last because members are built in order of declaration, and the door's constructor
  // takes src, console_, clock_ and waiter_. It is also destroyed before them.
  Door door;
};

class LrzszTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A missing program fails the test instead of skipping it.
    for (const char* p : {"rb", "rx"})
      ASSERT_TRUE(test::onPath(p)) << p << " (lrzsz) is needed; scripts/setup.sh installs it";
  }
  // A line with a few milliseconds of delay each way.
  PtyRelay relay{5};
  TempDir received;
};

std::vector<TransferResult> allComplete(std::size_t calls) {
  return std::vector<TransferResult>(calls, TransferResult::complete);
}

TEST_F(LrzszTest, YModemBatchOfThreeFilesByRb) {
  std::vector<SourceFile> files = {{"EMPTY.BIN", ""}, {"SMALL.TXT", pattern(200, 1)}, {"LARGE.ZIP", pattern(70000, 2)}};
  RealLineDoor sender(relay.senderDevice());
  Peer rb({"rb", "-y", "-u", "-q"}, relay.receiverEnd(), received.str());
  EXPECT_EQ(sender.sendBatch(files, TransferMode::ymodem), allComplete(4));
  ASSERT_EQ(rb.wait(20000), 0) << rb.errors();
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing thousands of binary bytes.
  for (const SourceFile& f : files) EXPECT_TRUE(received.read(f.name) == f.bytes) << f.name;
}

// A line of its own: the relay, the door sending on it, and a receiver
// started on the far end, writing into its own folder.
struct PeerLine {
  explicit PeerLine(const std::vector<std::string>& receiverArgv)
      : receiver(receiverArgv, relay.receiverEnd(), received.str()) {}
  PtyRelay relay{5};
  TempDir received;
  RealLineDoor sender{relay.senderDevice()};
  Peer receiver;
};

// Lines side by side; the last made goes first, since each door's clock was
// made while the test's pause setting stood and puts back what stood before.
class Lines {
 public:
  Lines() = default;
  Lines(Lines&&) = default;
  ~Lines() {
    while (!lines_.empty()) lines_.pop_back();
  }
  void add(const std::vector<std::string>& receiverArgv) { lines_.push_back(std::make_unique<PeerLine>(receiverArgv)); }
  std::size_t size() const { return lines_.size(); }
  PeerLine& operator[](std::size_t i) { return *lines_[i]; }

 private:
  std::vector<std::unique_ptr<PeerLine>> lines_;
};

// A line for each receiver, started here, and send(line, i) run on each
// line at once, one thread a line; the lines once every send has returned.
// lrzsz's receivers wait for the line to go quiet (a second) before they
// ask for a file and a second after each EOT for whatever may follow it,
// whatever the sender does: side by side, the runs take the time of one.
// Each line has its own door, clock and receiver; nothing is shared.
Lines onLinesAtOnce(const std::vector<std::vector<std::string>>& receivers,
                    const std::function<void(PeerLine&, std::size_t)>& send) {
  Lines lines;
  for (const std::vector<std::string>& argv : receivers) lines.add(argv);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < lines.size(); ++i) threads.emplace_back([&, i] { send(lines[i], i); });
  for (std::thread& t : threads) t.join();
  return lines;
}

// Every size next to a block edge, and a file whose data ends in the fill
// byte itself, in three batches of three on three lines at once (each file
// in a batch, after and before files of other sizes).
TEST_F(LrzszTest, YModemFileSizesAtTheBlockEdges) {
  std::vector<SourceFile> files;
  for (std::size_t n : {127u, 128u, 129u, 895u, 896u, 1023u, 1024u, 1025u})
    files.push_back({"EDGE" + std::to_string(n) + ".BIN", pattern(n, static_cast<unsigned>(n))});
  files.push_back({"SUBEND.BIN", pattern(1500, 9) + "\x1A\x1A"});
  constexpr std::size_t kBatches = 3;
  std::vector<std::vector<SourceFile>> batches(kBatches);
  for (std::size_t i = 0; i < files.size(); ++i) batches[i % kBatches].push_back(files[i]);
  std::vector<std::vector<TransferResult>> results(kBatches);
  auto lines = onLinesAtOnce(std::vector<std::vector<std::string>>(kBatches, {"rb", "-y", "-u", "-q"}),
                             [&](PeerLine& line, std::size_t i) {
                               results[i] = line.sender.sendBatch(batches[i], TransferMode::ymodem);
                             });
  for (std::size_t i = 0; i < kBatches; ++i) {
    EXPECT_EQ(results[i], allComplete(batches[i].size() + 1)) << "batch " << i;
    ASSERT_EQ(lines[i].receiver.wait(20000), 0) << "batch " << i << ": " << lines[i].receiver.errors();
    for (const SourceFile& f : batches[i]) EXPECT_TRUE(lines[i].received.read(f.name) == f.bytes) << f.name;
  }
}

// Each case on a line of its own, the three at once.
TEST_F(LrzszTest, XModem1KByRxWithCrcAndWithChecksum) {
  struct Case {
    std::vector<std::string> rx;
    std::size_t size;
  };
  const std::vector<Case> cases = {
      {{"rx", "-c", "-q", "OUT.BIN"}, 5000}, {{"rx", "-q", "OUT.BIN"}, 3072}, {{"rx", "-q", "OUT.BIN"}, 1}};
  std::vector<std::vector<std::string>> receivers;
  for (const Case& c : cases) receivers.push_back(c.rx);
  std::vector<std::vector<TransferResult>> results(cases.size());
  auto lines = onLinesAtOnce(receivers, [&](PeerLine& line, std::size_t i) {
    results[i] = line.sender.sendBatch({{"X.BIN", pattern(cases[i].size, 5)}}, TransferMode::xmodem1k);
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    PeerLine& line = lines[i];
    EXPECT_EQ(results[i], allComplete(2)) << c.rx[1];
    ASSERT_EQ(line.receiver.wait(20000), 0) << line.receiver.errors();
    std::size_t padded = (c.size + 1023) / 1024 * 1024;
    EXPECT_TRUE(line.received.read("OUT.BIN") == pattern(c.size, 5) + std::string(padded - c.size, '\x1A'))
        << c.rx[1] << " " << c.size;
    // Checksum mode shows as a one-byte check after each 1024-byte block.
    std::string wire = line.relay.toReceiver();
    ASSERT_GE(wire.size(), 1028u);
    EXPECT_EQ(wire[0], '\x02');
    EXPECT_EQ(wire.size() == padded / 1024 * 1028 + 1, c.rx[1] != "-c") << wire.size();
  }
}

// The blocks the sender put on the line, in order.
struct WireBlock {
  int number;
  std::string raw;
};
// Steps over whole frames, so a 1 or 2 inside the data is not taken for a header. It must start at
// a frame boundary.
std::vector<WireBlock> wireBlocks(const std::string& wire) {
  std::vector<WireBlock> out;
  std::size_t i = 0;
  while (i < wire.size()) {
    char h = wire[i];
    if (h == 1 || h == 2) {
      // Assumes CRC frames of 133 or 1029 bytes; one with a checksum is a byte shorter and would
      // put the walk out of step.
      std::size_t len = 3 + (h == 1 ? 128u : 1024u) + 2;
      out.push_back({static_cast<unsigned char>(wire[i + 1]), wire.substr(i, len)});
      i += len;
    } else {
      ++i;  // EOT
    }
  }
  return out;
}

// rb spoils a block every 5000 bytes it takes in, and waits a second for the
// line to go quiet before it asks again: 27000 bytes make six resends, each
// from another part of the file.
TEST_F(LrzszTest, YModemWithLineErrorsResendsEachRejectedBlockUnchanged) {
  SourceFile f{"NOISY.BIN", pattern(27000, 11)};
  RealLineDoor sender(relay.senderDevice());
  Peer rb({"rb", "-y", "-u", "-q", "--errors", "5000"}, relay.receiverEnd(), received.str());
  EXPECT_EQ(sender.sendBatch({f}, TransferMode::ymodem), allComplete(2));
  ASSERT_EQ(rb.wait(20000), 0) << rb.errors();
  EXPECT_TRUE(received.read(f.name) == f.bytes);
  relay.stop();
  std::vector<WireBlock> blocks = wireBlocks(relay.toReceiver());
  int resends = 0;
  for (std::size_t i = 1; i < blocks.size(); ++i)
    if (blocks[i].number == blocks[i - 1].number) {
      ++resends;
      EXPECT_TRUE(blocks[i].raw == blocks[i - 1].raw) << "block " << blocks[i].number;
    }
  EXPECT_GE(resends, 5);
}

// --- YModem-G ---

// A streaming receiver as the callers' terminals have one: asks with "G",
// answers block 0 with "G" alone (no ACK) and then takes the stream without a
// word, ACKs the EOT and the batch's closing block, checks every block's
// number and CRC, and keeps the files it was sent.
class StreamingReceiver {
 public:
  // The thread starts in the constructor and uses the other members at once, so thread_ has to
  // stay the last one declared.
  explicit StreamingReceiver(int fd) : fd_(fd), thread_([this] { run(); }) {}
  ~StreamingReceiver() {
    // A test that stops early has not joined yet, and destroying a std::thread that is still
    // joinable ends the program.
    if (thread_.joinable()) thread_.join();
  }
  void join() { thread_.join(); }

  // Filled by the receiver's thread without a lock, so read these two only after join().
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::string> faults;

 private:
  bool read(std::string& out, std::size_t n) {
    out.clear();
    while (out.size() < n) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20000) <= 0) return false;
      char buf[2048];
      ssize_t got = ::read(fd_, buf, std::min(sizeof buf, n - out.size()));
      if (got <= 0) return false;
      out.append(buf, static_cast<std::size_t>(got));
    }
    return true;
  }
  void say(char c) { (void)!::write(fd_, &c, 1); }
  // One block after its header byte h; its data, or false.
  bool block(char h, int want, std::string& data) {
    std::string rest;
    std::size_t size = h == 1 ? 128 : 1024;
    if (!read(rest, size + 4)) return false;
    int number = static_cast<unsigned char>(rest[0]);
    if (number != (want & 0xFF) || static_cast<unsigned char>(rest[1]) != 255 - number)
      faults.push_back("block number " + std::to_string(number) + " where " + std::to_string(want & 0xFF) + " was due");
    data = rest.substr(2, size);
    if (rest.substr(2 + size) != blockCrc(data)) faults.push_back("bad CRC in block " + std::to_string(want));
    return true;
  }
  void run() {
    for (;;) {
      say('G');
      std::string h, data;
      if (!read(h, 1) || h[0] != 1 || !block(h[0], 0, data)) return faults.push_back("no block 0");
      if (data[0] == '\0') return say('\x06');  // the end of the batch
      say('G');                                // the go-ahead for the data
      std::string name = data.substr(0, data.find('\0'));
      std::size_t size = std::stoul(data.substr(name.size() + 1));
      std::string body;
      for (int n = 1;; ++n) {
        if (!read(h, 1)) return faults.push_back("line went quiet in " + name);
        if (h[0] == 4) break;
        if (h[0] != 1 && h[0] != 2) return faults.push_back("unexpected byte in " + name);
        if (!block(h[0], n, data)) return faults.push_back("short block in " + name);
        body += data;
      }
      say('\x06');
      if (body.size() < size) faults.push_back(name + " is short");
      body.resize(size);
      files.emplace_back(name, body);
    }
  }

  int fd_;
  std::thread thread_;
};

TEST(YModemGTest, StreamsABatchToAReceiverThatNeverAcksData) {
  TempDir unused;
  int master = -1, slave = -1;
  char name[256];
  ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
  termios t{};
  ::tcgetattr(slave, &t);
  // Raw mode stops the terminal layer from echoing, translating line ends or acting on control
  // bytes, any of which would spoil binary blocks.
  cfmakeraw(&t);
  ::tcsetattr(slave, TCSANOW, &t);
  std::vector<SourceFile> files = {{"G0.BIN", ""}, {"G1.BIN", pattern(1000, 3)}, {"G2.BIN", pattern(300000, 4)}};
  {
    // Sender and receiver live in an inner block so that both are gone, and the thread joined,
    // before the two ends are closed.
    RealLineDoor sender(name);
    StreamingReceiver receiver(master);
    EXPECT_EQ(sender.sendBatch(files, TransferMode::ymodemG), allComplete(4));
    receiver.join();
    EXPECT_EQ(receiver.faults, std::vector<std::string>{});
    ASSERT_EQ(receiver.files.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
      EXPECT_EQ(receiver.files[i].first, files[i].name);
      EXPECT_TRUE(receiver.files[i].second == files[i].bytes) << files[i].name;
    }
  }
  ::close(master);
  ::close(slave);
}

}  // namespace
}  // namespace kestamor
