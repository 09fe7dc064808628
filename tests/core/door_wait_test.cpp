// Door::idle on the real line: any look at the line (a send checks the
// carrier) reads what the caller has typed into the line's own buffer, where
// no poll can see it any more; idle must then return at once instead of
// sleeping on the descriptor (the typed key would wait for the next tick).
#include <gtest/gtest.h>

#include "platform/line_test_util.h"
#include "platform/line/serial_port.h"
#include "support/door_fixture.h"

namespace kestamor {
namespace {

TEST(DoorWaitTest, BytesReadInByTheCarrierLookEndTheWaitAtOnce) {
  struct Case {
    const char* typed;
    bool watchLine;
    bool waits;  // whether idle still waits for its deadline
  } cases[] = {
      {"1\r", true, false},   // a key loop: the key is there, go and read it
      {"", true, true},       // nothing typed: wait as ever
      {"1\r", false, true},   // a pause that does not read the line waits on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("typed \"") + c.typed + "\" watchLine " + std::to_string(c.watchLine));
    test::DoorFixture f(false);
    f.door->call.local = false;
    test::Pty pty = test::openPty();
    ASSERT_FALSE(pty.slave.empty());
    std::string error;
    std::unique_ptr<Line> line = openTtyLine(pty.slave, &error);
    ASSERT_TRUE(line) << error;
    line->setCarrierWatch(2);
    Line* real = line.get();
    f.door->attachLine(std::move(line));
    ASSERT_TRUE(test::writeAll(pty.master, c.typed));
    // The bytes have reached the line's device before the door looks.
    if (*c.typed) {
      pollfd p{real->pollFd(), POLLIN, 0};
      ASSERT_EQ(::poll(&p, 1, test::kDeadlineMs), 1);
    }
    real->transmit("x");  // a send between the screen's look and its wait

    f.door->idle(5000, c.watchLine);
    EXPECT_EQ(f.clock.monotonicMs(), c.waits ? 5000 : 0);
    EXPECT_EQ(real->charsWaiting(), static_cast<int>(std::string(c.typed).size()));
    ::close(pty.master);
  }
}

}  // namespace
}  // namespace kestamor
