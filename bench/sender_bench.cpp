// The door's sender as a program of its own, for the benchmarks:
//
//   sender_bench MODE FILE...
//
// MODE is x (XModem), 1 (XModem-1K), y (YModem batch) or g (YModem-G). The
// line is the standard input and output (a pty, as line_sim gives it). Every
// file is sent, then the end-of-batch call; the exit code is 0 when every
// call returned 0. One line of results goes to standard error.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/door.h"
#include "download/file_sender.h"
#include "platform/os/poll_waiter.h"
#include "platform/line/serial_port.h"

using namespace kestamor;

int main(int argc, char** argv) {
  if (argc < 3 || std::strlen(argv[1]) != 1 || !std::strchr("x1yg", argv[1][0])) {
    std::fprintf(stderr, "usage: sender_bench x|1|y|g FILE...\n");
    return 2;
  }
  TransferMode mode = argv[1][0] == 'x'   ? TransferMode::xmodem
                      : argv[1][0] == '1' ? TransferMode::xmodem1k
                      : argv[1][0] == 'y' ? TransferMode::ymodem
                                          : TransferMode::ymodemG;
  RealClock clock;
  PollWaiter waiter(clock);
  HeadlessConsole console;
  Door door(console, clock, waiter, ".");
  door.call.local = false;
  door.sender.batchEndFollows = true;  // as the download manager: the end-of-batch call follows
  std::string error;
  std::unique_ptr<Line> line = openStdioLine(&error);
  if (!line) {
    std::fprintf(stderr, "sender_bench: %s\n", error.c_str());
    return 1;
  }
  door.attachLine(std::move(line));
  int files = argc - 2;
  std::string results;
  bool ok = true;
  try {
    for (int i = 0; i <= files; ++i) {
      TransferResult r = sendFile(door, i < files ? argv[2 + i] : "", mode, files);
      results += " " + std::to_string(static_cast<int>(r));
      ok = ok && r == TransferResult::complete;
    }
  } catch (const CallEnded&) {
    std::fprintf(stderr, "sender_bench: the line was lost\n");
    return 1;
  }
  std::fprintf(stderr, "sender_bench: results%s\n", results.c_str());
  return ok ? 0 : 1;
}
