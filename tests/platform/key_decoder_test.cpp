/*
 * Feeds raw terminal bytes with made-up times in milliseconds to KeyDecoder and compares the keys
 * that come out. Bytes go in through feed, poll lets time pass so that a waiting ESC can be
 * settled, and hasKey and takeKey empty the queue. Tables cover the console, with and without
 * UTF-8, and the caller's line, which has a longer delay and no Alt keys. The other tests cover
 * timing, split input, reset and each byte value.
 */
#include "platform/console/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console/console.h"

namespace kestamor {
namespace {

using Keys = std::vector<std::string>;

// An extended key is two bytes, NUL and a scan code, so ext(72) is 0 then 72, cursor up. The
// braces build it from characters; a C string would end at the NUL.
std::string ext(int scan) { return std::string{'\0', static_cast<char>(scan)}; }

Keys drain(KeyDecoder& d) {
  Keys out;
  while (d.hasKey()) out.push_back(d.takeKey());
  return out;
}

// Everything fed at once, then the delay allowed to pass.
Keys decodeAll(const std::string& bytes, bool utf8 = false) {
  KeyDecoder d(utf8);
  // The bytes arrive at 1000 and the poll comes exactly one delay later, which is already late
  // enough to release a waiting ESC. Without the poll a lone ESC would stay undelivered.
  d.feed(bytes, 1000);
  d.poll(1000 + KeyDecoder::kEscapeDelayMs);
  return drain(d);
}

// Keys are compared as text so that a failure shows control bytes: ext(72) becomes "[0 72 ]". The
// unsigned char keeps bytes above 127 from printing as negative numbers.
std::string show(const Keys& keys) {
  std::string s;
  for (const std::string& k : keys) {
    s += "[";
    for (unsigned char c : k) s += std::to_string(c) + " ";
    s += "]";
  }
  return s;
}

struct Case {
  const char* name;
  std::string bytes;
  Keys keys;
};

TEST(KeyDecoder, TurnsTerminalBytesIntoDoorKeys) {
  // Some literals are split after the ESC because a hex escape takes in as many hex digits as
  // follow: "\x1bd" would be one number, not ESC and d, while q is no hex digit and needs no
  // split. A string holding a NUL is given its length, or it would end there.
  const std::vector<Case> cases = {
      {"cursor up, normal mode", "\x1b[A", {ext(72)}},
      {"cursor down, normal mode", "\x1b[B", {ext(80)}},
      {"cursor up, application mode", "\x1bOA", {ext(72)}},
      {"cursor down, application mode", "\x1bOB", {ext(80)}},
      {"cursor up with a modifier", "\x1b[1;5A", {ext(72)}},
      {"Alt-d", "\x1b" "d", {ext(32)}},
      {"Alt-D (shifted)", "\x1b" "D", {ext(32)}},
      {"Alt-q", "\x1bq", {ext(16)}},
      {"Alt-1", "\x1b" "1", {ext(120)}},
      {"backspace as DEL", "\x7f", {"\b"}},
      {"backspace as BS", "\b", {"\b"}},
      {"enter as CR", "\r", {"\r"}},
      {"enter as LF", "\n", {"\r"}},
      {"CR LF: each is an enter (an empty field ignores the second)", "\r\n", {"\r", "\r"}},
      {"two enters", "\r\r", {"\r", "\r"}},
      {"LF LF is two enters", "\n\n", {"\r", "\r"}},
      {"plain text", "5Qz", {"5", "Q", "z"}},
      {"control keys pass", "\x03\x11", {"\x03", "\x11"}},
      {"lone NUL dropped", std::string("a\0b", 3), {"a", "b"}},
      {"lone ESC after its delay", "\x1b", {"\x1b"}},
      {"ESC ESC", "\x1b\x1b", {"\x1b", "\x1b"}},
      {"ESC then cursor up", "\x1b\x1b[A", {"\x1b", ext(72)}},
      {"ESC before a key with no Alt form", "\x1b\r", {"\x1b", "\r"}},
      {"page keys", "\x1b[5~\x1b[6~", {ext(73), ext(81)}},
      {"home and end, three forms", "\x1b[H\x1b[1~\x1bOF", {ext(71), ext(71), ext(79)}},
      {"delete", "\x1b[3~", {ext(83)}},
      {"F1 and F10", "\x1bOP\x1b[21~", {ext(59), ext(68)}},
      {"Linux console F1", "\x1b[[A", {ext(59)}},
      {"right and left arrows", "\x1b[C\x1b[D", {ext(77), ext(75)}},
      {"keypad in application mode", "\x1bOq\x1bOM", {"1", "\r"}},
      {"unknown tilde key swallowed", "\x1b[99~x", {"x"}},
      {"focus report swallowed", "\x1b[I\x1b[Oy", {"y"}},
      {"terminal reply swallowed", "\x1b[?1;2cz", {"z"}},
      {"overlong sequence swallowed", "\x1b[" + std::string(100, '1') + "Az", {"z"}},
      {"control byte cuts a sequence", "\x1b[1\rA", {"\r", "A"}},
      {"ESC cuts a sequence", "\x1b[1\x1b[B", {ext(80)}},
      {"ESC [ alone is Alt-[", "\x1b[", {ext(26)}},
      {"cut-off sequence swallowed", "\x1b[12", {}},
      {"high bytes pass without UTF-8", "\xb1\xe4", {"\xb1", "\xe4"}},
  };
  for (const Case& c : cases) EXPECT_EQ(show(decodeAll(c.bytes)), show(c.keys)) << c.name;
}

TEST(KeyDecoder, TurnsUtf8BackIntoCp437) {
  // C3 A9 is U+00E9, which is 0x82 in CP437. The face U+263A has the CP437 code 1, the same byte
  // as Ctrl-A, so passing it on would fake a control key. E0 80 AF is an overlong slash. A broken
  // character is dropped without taking the byte after it along, so the d after a lone C3 still
  // arrives.
  const std::vector<Case> cases = {
      {"e acute", "\xc3\xa9", {"\x82"}},
      {"shade", "\xe2\x96\x92", {"\xb1"}},
      {"ASCII stays", "ok", {"o", "k"}},
      {"no CP437 glyph: dropped", "\xe2\x82\xac" "a", {"a"}},  // euro sign
      {"face glyph does not become a control key", "\xe2\x98\xba", {}},
      {"overlong form dropped", "\xe0\x80\xaf" "b", {"b"}},
      {"stray continuation dropped", "\x80" "c", {"c"}},
      {"cut-off character dropped", "\xc3" "d", {"d"}},
      {"cut off by ESC", "\xc3\x1b[A", {ext(72)}},
      {"four-byte character dropped", "\xf0\x9f\x98\x80" "e", {"e"}},
  };
  for (const Case& c : cases) EXPECT_EQ(show(decodeAll(c.bytes, true)), show(c.keys)) << c.name;
}

// The caller's line: a cursor or function key's sequence is one key; every
// other byte is the caller's key as typed (ESC and a letter are two keys, CR
// and LF stay apart, NUL is kept), but DEL is Backspace.
TEST(KeyDecoder, CallerLineJoinsOnlyKeySequences) {
  const std::vector<Case> cases = {
      {"cursor up, normal mode", "\x1b[A", {ext(72)}},
      {"cursor down, normal mode", "\x1b[B", {ext(80)}},
      {"cursor up, application mode", "\x1bOA", {ext(72)}},
      {"cursor down with a modifier", "\x1b[1;2B", {ext(80)}},
      {"right and left arrows", "\x1b[C\x1b[D", {ext(77), ext(75)}},
      {"page down and F1", "\x1b[6~\x1bOP", {ext(81), ext(59)}},
      {"a lone ESC after its delay", "\x1b", {"\x1b"}},
      {"ESC and a letter: no Alt key", "\x1bq", {"\x1b", "q"}},
      {"ESC and a digit", "\x1b" "1", {"\x1b", "1"}},
      {"ESC ESC", "\x1b\x1b", {"\x1b", "\x1b"}},
      {"ESC then cursor up", "\x1b\x1b[A", {"\x1b", ext(72)}},
      {"ESC [ alone is ESC", "\x1b[", {"\x1b"}},
      {"ESC O alone is ESC", "\x1bO", {"\x1b"}},
      {"DEL is backspace", "\x7f", {"\b"}},
      {"BS stays", "\b", {"\b"}},
      {"CR and LF as sent", "\r\n", {"\r", "\n"}},
      {"NUL is a key of its own", std::string("a\0b", 3), {"a", std::string(1, '\0'), "b"}},
      {"bytes above 127 pass", "\xB1\xFF", {"\xB1", "\xFF"}},
      {"a cut-off sequence is swallowed", "\x1b[1;", {}},
      {"a terminal's reply is swallowed", "\x1b[?1;2c5", {"5"}},
  };
  for (const Case& c : cases) {
    // A new decoder for each case keeps half-read input from reaching the next one. The poll must
    // use the line's own delay, since the console's shorter one would leave a lone ESC waiting.
    KeyDecoder d = KeyDecoder::callerLine();
    d.feed(c.bytes, 1000);
    d.poll(1000 + KeyDecoder::kLineEscapeDelayMs);
    EXPECT_EQ(show(drain(d)), show(c.keys)) << c.name;
  }
}

TEST(KeyDecoder, CallerLineWaitsLongerForTheRestOfASequence) {
  KeyDecoder d = KeyDecoder::callerLine();
  d.feed("\x1b", 1000);
  EXPECT_EQ(d.deadline(), 1000 + KeyDecoder::kLineEscapeDelayMs);
  d.poll(1000 + KeyDecoder::kEscapeDelayMs);  // the console's delay is not enough
  EXPECT_FALSE(d.hasKey());
  // One millisecond before the deadline the rest still joins the ESC into cursor down.
  d.feed("[B", 1000 + KeyDecoder::kLineEscapeDelayMs - 1);
  EXPECT_EQ(show(drain(d)), show({ext(80)}));
  // Past the delay the ESC stands alone and the rest are keys of their own.
  d.feed("\x1b", 5000);
  // No poll comes between the two feeds, so feed itself has to settle the overdue ESC before it
  // looks at the new bytes; otherwise these three would become cursor up.
  d.feed("[A", 5000 + KeyDecoder::kLineEscapeDelayMs);
  EXPECT_EQ(show(drain(d)), show({"\x1b", "[", "A"}));
}

TEST(KeyDecoder, CallerLineEveryByteValueIsSafe) {
  for (const std::string prefix : {"", "\x1b", "\x1b[", "\x1bO", "\x1b[1;"}) {
    for (int b = 0; b < 256; ++b) {
      KeyDecoder d = KeyDecoder::callerLine();
      d.feed(prefix + static_cast<char>(b), 0);
      d.poll(KeyDecoder::kLineEscapeDelayMs);
      Keys keys = drain(d);
      EXPECT_LE(keys.size(), 2u) << prefix.size() << " " << b;
      // A typed NUL is a one-byte key on this line, so a key may start with NUL and still have
      // length one; a two-byte key must start with it.
      for (const std::string& k : keys) EXPECT_TRUE(k.size() == 1 || (k.size() == 2 && k[0] == '\0'));
      EXPECT_EQ(d.deadline(), kNoDeadline);
    }
  }
}

TEST(KeyDecoder, SequencesSplitAcrossReadsStillDecode) {
  const std::string up = "\x1b[1;5A";
  // Tries each of the five places where the six bytes can be cut. The second part arrives one
  // millisecond before the delay is over, and nothing may come out in between.
  for (std::size_t cut = 1; cut < up.size(); ++cut) {
    KeyDecoder d;
    d.feed(up.substr(0, cut), 0);
    EXPECT_FALSE(d.hasKey()) << cut;
    d.feed(up.substr(cut), KeyDecoder::kEscapeDelayMs - 1);
    EXPECT_EQ(show(drain(d)), show({ext(72)})) << cut;
  }
}

TEST(KeyDecoder, LoneEscWaitsForItsDelay) {
  KeyDecoder d;
  EXPECT_EQ(d.deadline(), kNoDeadline);
  d.feed("\x1b", 500);
  EXPECT_EQ(d.deadline(), 500 + KeyDecoder::kEscapeDelayMs);
  // One millisecond short of the deadline the ESC is still held back, because it could yet begin a
  // sequence; at the deadline itself it is released.
  d.poll(500 + KeyDecoder::kEscapeDelayMs - 1);
  EXPECT_FALSE(d.hasKey());
  d.poll(500 + KeyDecoder::kEscapeDelayMs);
  EXPECT_EQ(d.takeKey(), "\x1b");
  EXPECT_EQ(d.deadline(), kNoDeadline);
  // Taking from an empty queue gives an empty string, which no real key is, so it can be told from
  // a key.
  EXPECT_EQ(d.takeKey(), "");
}

TEST(KeyDecoder, LateBytesAfterTheDelayAreKeysOfTheirOwn) {
  // The sysop pressed ESC, then "[" and "A" much later: three keys, not a cursor key.
  KeyDecoder d;
  d.feed("\x1b", 0);
  d.feed("[A", 1000);
  EXPECT_EQ(show(drain(d)), show({"\x1b", "[", "A"}));
}

TEST(KeyDecoder, EachByteOfASequenceRestartsTheDelay) {
  KeyDecoder d;
  d.feed("\x1b", 0);
  // The deadline counts from the latest byte, not from the ESC: after this feed it is 90 plus the
  // delay. A slow line may thus spread a sequence over more than one delay, as long as each gap is
  // shorter.
  d.feed("[", 90);
  EXPECT_EQ(d.deadline(), 90 + KeyDecoder::kEscapeDelayMs);
  d.feed("B", 180);
  EXPECT_EQ(show(drain(d)), show({ext(80)}));
}

TEST(KeyDecoder, ResetForgetsHalfReadInput) {
  KeyDecoder d;
  // Leaves both kinds of state behind: the a is a finished key not yet taken, and ESC [ is half a
  // sequence. Reset must clear both, or the later A would complete a cursor up.
  d.feed("a\x1b[", 0);
  d.reset();
  EXPECT_FALSE(d.hasKey());
  EXPECT_EQ(d.deadline(), kNoDeadline);
  d.feed("A", 1);
  EXPECT_EQ(show(drain(d)), show({"A"}));
}

TEST(KeyDecoder, EveryByteValueIsSafe) {
  // Each byte alone, and after ESC, ESC [ and ESC O: never more than two keys,
  // extended keys always two bytes, and the decoder back at rest afterwards.
  for (const std::string prefix : {"", "\x1b", "\x1b[", "\x1bO", "\x1b[1;"}) {
    for (bool utf8 : {false, true}) {
      for (int b = 0; b < 256; ++b) {
        KeyDecoder d(utf8);
        d.feed(prefix + static_cast<char>(b), 0);
        d.poll(KeyDecoder::kEscapeDelayMs);
        // A UTF-8 lead byte may still be waiting for its continuation, and the x ends that wait.
        // It is a key itself, which is why the bound below is three and not two.
        if (b >= 0xC0 && utf8) d.feed("x", KeyDecoder::kEscapeDelayMs);  // ends a lead byte
        Keys keys = drain(d);
        EXPECT_LE(keys.size(), 3u) << prefix.size() << " " << b;
        for (const std::string& k : keys) {
          ASSERT_FALSE(k.empty());
          // The console drops a lone NUL, so here a leading NUL can only mean an extended key.
          if (k[0] == '\0') EXPECT_EQ(k.size(), 2u);
          else EXPECT_EQ(k.size(), 1u);
        }
        EXPECT_EQ(d.deadline(), kNoDeadline) << prefix.size() << " " << b;
      }
    }
  }
}

}  // namespace
}  // namespace kestamor
