#include "platform/line/utf8_line.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <memory>
#include <string>

#include "platform/line_test_util.h"
#include "platform/line/serial_port.h"
#include "support/fakes.h"

namespace kestamor {
namespace {

using namespace std::string_literals;
using test::FakeLine;

std::string encoded(std::string_view bytes) {
  Cp437ToUtf8Encoder encoder;
  std::string out;
  encoder.encode(bytes, out);
  return out;
}

std::string decoded(std::string_view bytes) {
  Utf8ToCp437Decoder decoder;
  std::string out;
  decoder.decode(bytes, out);
  return out;
}

TEST(Cp437ToUtf8EncoderTest, GlyphsBecomeUnicodeAndControlsKeepTheirMeaning) {
  struct Case {
    const char* name;
    std::string in, out;
  } cases[] = {
      {"ASCII text", "Enter CD number: ", "Enter CD number: "},
      {"shade and box drawing", "\xB1\xC4\xBA\xDA", "\u2592\u2500\u2551\u250C"},
      {"accented letters", "\x82\x81\xA4", "\u00E9\u00FC\u00F1"},
      {"the last byte", "\xFF", "\u00A0"},
      {"the house", "\x7F", "\u2302"},
      {"the CD menu's arrows", "\x18\x19", "\u2191\u2193"},
      {"faces and notes", "\x01\x0E", "\u263A\u266B"},
      {"line ends, tab, bell and backspace", "a\r\nb\tc\x07\x08\x0C", "a\r\nb\tc\x07\x08\x0C"},
      {"NUL", "\0"s, "\0"s},
      {"cursor and colour sequences", "\x1b[21;23f\x1b[1;37m\xB1", "\x1b[21;23f\x1b[1;37m\u2592"},
      {"the screen clear", "\x1bJ\x1b" "F\x1b[2J\x1b[1;1f", "\x1bJ\x1b" "F\x1b[2J\x1b[1;1f"},
      {"a sequence with an intermediate byte", "\x1b(B\x18", "\x1b(B\u2191"},
      // A sequence cut short by a byte that cannot belong to it: that byte
      // is text again.
      {"ESC then a glyph", "\x1b\xB1", "\x1b\u2592"},
      {"CSI then a glyph", "\x1b[1\xC4", "\x1b[1\u2500"},
      {"CSI then an arrow", "\x1b[\x18", "\x1b[\u2191"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(encoded(c.in), c.out);
  }
}

TEST(Cp437ToUtf8EncoderTest, ASequenceSplitAcrossSendsStaysWhole) {
  Cp437ToUtf8Encoder encoder;
  std::string out;
  // "ESC[" then "0;35m": the "m" and "5" are part of the sequence, and the
  // glyph after it is text.
  for (std::string_view piece : {"\x1b", "[0;3", "5m\xB1"}) encoder.encode(piece, out);
  EXPECT_EQ(out, "\x1b[0;35m\u2592");
}

TEST(Utf8ToCp437DecoderTest, FoldsWhatAUtf8TerminalSends) {
  struct Case {
    const char* name;
    std::string in, out;
  } cases[] = {
      {"ASCII keys and arrow sequences", "1\r\x1b[A T", "1\r\x1b[A T"},
      {"accented letters", "\u00E9\u00FC", "\x82\x81"},
      {"a shade", "\u2592", "\xB1"},
      {"a four-byte character with no glyph", "\U0001F600x", "x"},
      {"the euro sign has no glyph", "\u20AC", ""},
      // A typed face or arrow must not become a control byte.
      {"a face", "\u263A", ""},
      {"an arrow", "\u2191", ""},
      // Not UTF-8: the bytes pass as they came, as from a CP437 terminal.
      {"a lone CP437 byte", "\x82", "\x82"},
      {"a lead byte cut short", "\xC3" "a", "\xC3" "a"},
      {"an overlong slash", "\xC0\xAF", "\xC0\xAF"},
      {"an encoded surrogate", "\xED\xA0\x80", "\xED\xA0\x80"},
      {"beyond the last code point", "\xF4\x90\x80\x80", "\xF4\x90\x80\x80"},
      {"bytes no character begins with", "\xFE\xFF", "\xFE\xFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decoded(c.in), c.out);
  }
}

TEST(Utf8ToCp437DecoderTest, ACharacterSplitAcrossReadsWaitsForItsLastByte) {
  Utf8ToCp437Decoder decoder;
  std::string out;
  decoder.decode("\xE2\x96", out);
  EXPECT_EQ(out, "");
  EXPECT_TRUE(decoder.pending());
  decoder.decode("\x92", out);
  EXPECT_EQ(out, "\xB1");
  EXPECT_FALSE(decoder.pending());
}

struct Utf8OnFake {
  Utf8OnFake() {
    auto owned = std::make_unique<FakeLine>();
    fake = owned.get();
    line = std::make_unique<Utf8Line>(std::move(owned));
  }
  void type(std::string_view bytes) {
    for (char c : bytes) fake->incoming.push_back(static_cast<unsigned char>(c));
  }
  std::string readAll() {
    std::string out;
    while (line->charsWaiting() != 0) out.push_back(static_cast<char>(line->readChar()));
    return out;
  }
  FakeLine* fake;
  std::unique_ptr<Utf8Line> line;
};

TEST(Utf8LineTest, ScreensGoOutAsUnicodeAndKeysComeBackAsCp437) {
  Utf8OnFake f;
  f.line->transmit("\x1b[21;6f\x1b[0;35mEnter CD number: \xB1 Then press ENTER");
  EXPECT_EQ(f.fake->sent, "\x1b[21;6f\x1b[0;35mEnter CD number: \u2592 Then press ENTER");
  f.type("\u00E9\xE2\x96");  // é, then the first two bytes of ▒
  EXPECT_EQ(f.readAll(), "\x82");
  EXPECT_EQ(f.line->charsWaiting(), 0);  // half a character is no key yet
  f.type("\x92");
  EXPECT_EQ(f.readAll(), "\xB1");
}

TEST(Utf8LineTest, ATransferSeesEveryByteExactlyBothWays) {
  Utf8OnFake f;
  const std::string all = test::allByteValues();
  {
    TransferModeScope transfer(f.line.get());
    {
      TransferModeScope nested(f.line.get());  // scopes nest
    }
    f.line->transmit(all);
    EXPECT_EQ(f.fake->sent, all);
    f.type(all);
    EXPECT_EQ(f.readAll(), all);
  }
  f.fake->sent.clear();
  f.line->transmit("\xB1");
  EXPECT_EQ(f.fake->sent, "\u2592");  // the layer is back after the transfer
}

TEST(Utf8LineTest, HalfACharacterBeforeATransferGoesOnAsItCame) {
  Utf8OnFake f;
  f.type("\xE2\x96");
  EXPECT_EQ(f.line->charsWaiting(), 0);
  TransferModeScope transfer(f.line.get());
  f.type("\x06");
  EXPECT_EQ(f.readAll(), "\xE2\x96\x06");
}

TEST(Utf8LineTest, DiscardInputDropsHalfACharacterToo) {
  Utf8OnFake f;
  f.type("ab\xE2\x96");
  EXPECT_EQ(f.line->charsWaiting(), 2);
  f.line->discardInput();
  f.type("\x92x");
  EXPECT_EQ(f.readAll(), "\x92x");  // the rest of the dropped character is no UTF-8 any more
}

TEST(Utf8LineTest, ALostCarrierHidesWhatWasFolded) {
  Utf8OnFake f;
  f.type("abc");
  f.line->setCarrierWatch(2);
  EXPECT_EQ(f.line->charsWaiting(), 3);
  f.fake->hangUpNow();
  EXPECT_TRUE(f.line->carrierLost());
  EXPECT_EQ(f.line->charsWaiting(), 0);
  EXPECT_EQ(f.line->readChar(), 0);
}

// A line that reads ahead whenever it is looked at (asked for its carrier or
// for what is waiting), as the device line does: a byte typed at the moment
// of the look-th look lands in its buffer, where no poll wakes for it.
class ReadAheadLine final : public Line {
 public:
  explicit ReadAheadLine(int arrivesAtLook) : arrivesAt_(arrivesAtLook) {}
  int pollFd() const override { return -1; }
  void setCarrierWatch(int) override {}
  int charsWaiting() override {
    look();
    return static_cast<int>(buffered_.size());
  }
  int readChar() override {
    look();
    if (buffered_.empty()) return 0;
    int c = static_cast<unsigned char>(buffered_[0]);
    buffered_.erase(0, 1);
    return c;
  }
  void transmit(std::string_view) override {}
  bool carrierLost() const override {
    look();
    return false;
  }
  void drain() override {}
  void discardInput() override { buffered_.clear(); }
  void closePort() override {}
  int childInFd() const override { return -1; }
  int childOutFd() const override { return -1; }

  bool holdsUnread() const { return !buffered_.empty(); }

 private:
  void look() const {
    if (++looks_ == arrivesAt_) buffered_ += "Q";
  }
  int arrivesAt_;
  mutable int looks_ = 0;
  mutable std::string buffered_;
};

// Whenever the key arrives while the layer looks at the line, either the
// layer reports it or it is still unread by anyone: never read ahead into
// the inner line and reported as nothing (the caller's key would wait for
// the next minute tick).
TEST(Utf8LineTest, AKeyReadAheadWhileTheCarrierIsAskedIsNeverHidden) {
  for (int look = 1; look <= 4; ++look) {
    SCOPED_TRACE("the key arrives at look " + std::to_string(look));
    auto inner = std::make_unique<ReadAheadLine>(look);
    ReadAheadLine* raw = inner.get();
    Utf8Line line(std::move(inner));
    int waiting = line.charsWaiting();
    if (waiting == 0) {
      EXPECT_FALSE(raw->holdsUnread()) << "the key is in the inner line's buffer";
    } else {
      EXPECT_EQ(line.readChar(), 'Q');
    }
    // And readChar on an empty layer: the same rule.
    auto inner2 = std::make_unique<ReadAheadLine>(look);
    ReadAheadLine* raw2 = inner2.get();
    Utf8Line line2(std::move(inner2));
    int c = line2.readChar();
    if (c == 0) EXPECT_FALSE(raw2->holdsUnread()) << "readChar left the key in the inner line's buffer";
    else EXPECT_EQ(c, 'Q');
  }
}

// A TCP connection on the loopback: {door's side, caller's side}.
std::pair<int, int> tcpPair() {
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return {-1, -1};
  int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return {-1, -1};
  int server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ::close(listener);
  return {server, client};
}

TEST(Utf8LineTest, OnATelnetSocketTheTelnetLayerStaysForTransfers) {
  auto [door, caller] = tcpPair();
  ASSERT_GE(door, 0);
  std::string error;
  std::unique_ptr<Line> tcp = openFdLine(door, door, TelnetMode::kAuto, &error);
  ASSERT_TRUE(tcp) << error;
  ::close(door);
  Utf8Line line(std::move(tcp));
  line.setCarrierWatch(2);
  // ZUP.BAT is relayed through the telnet layer below this one.
  EXPECT_TRUE(line.childRelay().has_value());

  // On screen 0xFF is a glyph, and UTF-8 never holds the byte 0xFF.
  line.transmit("\xFF\xB1");
  EXPECT_EQ(test::readFor(caller, 5), "\u00A0\u2592");
  ASSERT_TRUE(test::writeAll(caller, "\xFF\xFB\x01\u00E9"));  // a negotiation, then é
  EXPECT_EQ(test::lineRead(line, 1), "\x82");

  // In a transfer the block's 0xFF goes out doubled and a doubled one from
  // the receiver is one byte.
  TransferModeScope transfer(&line);
  line.transmit("\x02\xFF\x00"s);
  EXPECT_EQ(test::readFor(caller, 4), "\x02\xFF\xFF\x00"s);
  ASSERT_TRUE(test::writeAll(caller, "\xFF\xFF\x06"));
  EXPECT_EQ(test::lineRead(line, 2), "\xFF\x06");
  line.closePort();
  ::close(caller);
}

}  // namespace
}  // namespace kestamor
