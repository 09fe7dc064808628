// kestamor-spy: the sysop's monitor of a door that runs detached. Run from the
// door's start directory: without a node it lists the running nodes; with one
// it shows that node's local screen live and types on its local keyboard.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/standard_options.h"
#include "core/config_files.h"
#include "core/door_config.h"
#include "platform/os/clock.h"
#include "platform/console/console_tty.h"
#include "platform/fs/dos_fs.h"
#include "platform/fs/linux_files.h"
#include "platform/fs/text_file.h"
#include "platform/monitor/monitor_client.h"
#include "platform/monitor/monitor_protocol.h"
#include "platform/os/device_identity.h"
#include "platform/os/poll_waiter.h"
#include "platform/os/signals.h"

namespace {

using namespace kestamor;

constexpr char kDetachKey = 0x1D;  // Ctrl-]
// The longest wait for one door's info frame, so that a silent door cannot hold up the list of the
// others.
constexpr int kInfoWaitMs = 2000;

// On standard output when asked for, on standard error after a wrong word.
void usage(std::FILE* to) {
  std::fprintf(to,
               "usage: kestamor-spy [NODE]\n"
               "Run from the door's start directory. Without NODE: the nodes whose door runs\n"
               "detached, with caller, CD and minutes left. With NODE: that node's local\n"
               "screen; your keys are its local keyboard. Ctrl-] detaches.\n"
               "--help shows this text, --version the version.\n");
}

// HOME/RUN, from CDKEST.CFG in the current directory; "" with *why.
std::string runDirectory(std::string* why) {
  DosFs dosFs(workingDirectory());
  TextReader reader;
  if (reader.open(dosFs, "CDKEST.CFG", false) != 0) {
    *why = "CDKEST.CFG is not in this directory: run kestamor-spy from the door's start directory";
    return {};
  }
  DoorConfig config;
  loadCdkestCfg(config, [&](std::string& line) { return reader.readLine(line); });
  std::string home = dosFs.resolve(config.homeDir);
  if (home.empty()) {
    *why = "the home directory \"" + config.homeDir + "\" of CDKEST.CFG cannot be found";
    return {};
  }
  return home + "/RUN";
}

// The 'I' frame a door sends first: caller, CD, minutes left.
std::vector<std::string> callInfo(MonitorClient& door) {
  monitor::FrameReader reader;
  RealClock clock;
  PollWaiter waiter(clock);
  // One deadline covers the whole exchange: frames of other types are skipped and do not extend
  // it.
  std::int64_t end = clock.monotonicMs() + kInfoWaitMs;
  for (;;) {
    // Bytes are fed in as they come and frames taken until none is complete, so an info frame may
    // arrive in pieces.
    while (auto f = reader.next()) {
      if (f->type != monitor::kInfo) continue;
      std::vector<std::string> parts;
      std::size_t from = 0;
      // "ANN", "4" and "35" joined by tabs: the loop takes "ANN" and "4", each ended by a tab, and
      // the line after it takes the rest, "35".
      for (std::size_t tab; (tab = f->payload.find('\t', from)) != std::string::npos; from = tab + 1)
        parts.push_back(f->payload.substr(from, tab - from));
      parts.push_back(f->payload.substr(from));
      // Missing fields become empty and extra ones are dropped, so the caller can index 0 to 2
      // whenever the result is not empty.
      parts.resize(3);
      return parts;
    }
    if (clock.monotonicMs() >= end || hangupSignalled()) return {};
    const WaitFd fds[] = {{door.pollFd()}};
    waiter.wait(fds, end);
    std::string in;
    if (!door.receive(&in)) return {};
    reader.feed(in);
  }
}

// Control bytes in a caller's name would act on the sysop's terminal, so each becomes "?": an
// escape followed by "[2J" prints as "?[2J". The unsigned type matters: as signed values, bytes
// from 128 up would be negative and be replaced too.
std::string printable(const std::string& text) {
  std::string out;
  for (unsigned char c : text) out.push_back(c < 32 || c == 127 ? '?' : static_cast<char>(c));
  return out;
}

int listNodes(const std::string& run) {
  std::vector<int> nodes;
  std::vector<std::string> names;
  listDirectoryNames(run, &names);
  for (const std::string& name : names) {
    // The shortest name that fits, "NODE1.sock", has 10 characters. Testing the size first also
    // keeps the subtraction for the last five characters from wrapping round.
    if (name.size() < 10 || name.rfind("NODE", 0) != 0 || name.substr(name.size() - 5) != ".sock") continue;
    // "NODE12.sock" has 11 characters; less the 9 of "NODE" and ".sock" that leaves 2, the digits
    // "12".
    std::string digits = name.substr(4, name.size() - 9);
    // Five digits give at most 99999, so std::stoi cannot overflow or throw.
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    nodes.push_back(std::stoi(digits));
  }
  // Sorted as numbers, node 2 comes before node 10; sorted as names it would come after.
  std::sort(nodes.begin(), nodes.end());
  int shown = 0;
  for (int node : nodes) {
    const std::string path = run + "/NODE" + std::to_string(node) + ".sock";
    std::unique_ptr<MonitorClient> door;
    std::string why;
    int err = MonitorClient::connect(path, &door, &why);
    if (err == EPERM) std::fprintf(stderr, "kestamor-spy: %s left alone: %s\n", path.c_str(), why.c_str());
    if (err != 0) continue;  // else the socket of a door that has ended
    std::vector<std::string> info = callInfo(*door);
    door.reset();
    // A door that closed the connection or sent no info in time is left out of the list.
    if (info.empty()) continue;
    // The heading waits for the first row, so an empty list prints only the sentence at the end.
    if (shown++ == 0) std::printf("%-6s %-30s %-5s %s\n", "Node", "Caller", "CD", "Minutes left");
    std::string cd = info[1] == "0" ? "-" : info[1];
    std::printf("%-6d %-30s %-5s %s\n", node, printable(info[0]).c_str(), cd.c_str(), printable(info[2]).c_str());
  }
  if (shown == 0) std::printf("No door is running detached on any node.\n");
  return 0;
}

std::string footerFor(int node, bool typing) {
  std::string text = " kestamor-spy  node " + std::to_string(node) + "   Ctrl-] detaches";
  if (typing) return text + "   No operator shell here: Alt-D hangs up";
  return text + "   Watching: another monitor has the keyboard";
}

// Returns 1 when the session could not begin and 0 however it ends later. Each round of the loop
// draws the screen, waits, takes in the door's frames and then passes on the keys.
int attach(const std::string& run, int node) {
  std::string path = run + "/NODE" + std::to_string(node) + ".sock";
  std::unique_ptr<MonitorClient> door;
  std::string why;
  if (int err = MonitorClient::connect(path, &door, &why); err != 0) {
    if (err == EPERM)
      std::fprintf(stderr, "kestamor-spy: %s is not to be trusted: %s\n", path.c_str(), why.c_str());
    else
      std::fprintf(stderr, "kestamor-spy: no door is running detached on node %d (%s: %s)\n", node, path.c_str(),
                   std::strerror(err));
    return 1;
  }
  // The terminal is taken over only once the door has answered, so a failed connection is reported
  // on an untouched screen.
  auto console = TtyConsole::open(kStandardInputFd, kStandardOutputFd, &why);
  if (!console) {
    door.reset();
    std::fprintf(stderr, "kestamor-spy: %s\n", printable(why).c_str());
    return 1;
  }
  RealClock clock;
  PollWaiter waiter(clock);
  ScreenModel screen;
  monitor::FrameReader reader;
  // No key is sent until the door says, in a typing frame, that this monitor has the keyboard.
  bool typing = false;
  const char* ending = nullptr;
  console->setFooter(footerFor(node, typing));
  while (!ending) {
    console->render(screen);
    std::int64_t deadline = console->keyDeadlineMs();
    // A key deadline is cut to one second from now at most; with none, the wait lasts until a
    // descriptor wakes it.
    if (deadline != kNoDeadline) deadline = std::min(deadline, clock.monotonicMs() + 1000);
    const WaitFd fds[] = {{door->pollFd()}, {console->pollFd()}};
    waiter.wait(fds, deadline);
    if (hangupSignalled()) ending = "stopped by a signal";
    if (console->pollFd() < 0) ending = "the terminal has gone";
    {
      std::string in;
      // False means the connection is over; true with nothing in the string means only that no
      // bytes came this time.
      if (!door->receive(&in)) {
        ending = "the call on this node has ended";
      } else if (!in.empty()) {
        reader.feed(in);
        while (auto f = reader.next()) {
          if (f->type == monitor::kTyping && f->payload.size() == 1) {
            // The door may change this during the session: a byte of 1 gives the keyboard, another
            // value takes it away, and the footer follows.
            typing = f->payload[0] == 1;
            console->setFooter(footerFor(node, typing));
          } else if (f->type == monitor::kScreen || f->type == monitor::kChanges) {
            // Both frame types change the same model, which is drawn at the top of the next round,
            // so several frames received together cost one drawing.
            monitor::applyScreen(screen, f->type, f->payload);
          }
        }
      }
    }
    // Keys are read until none is left, so a burst of typing is passed on before the next wait.
    for (std::string key; !(key = console->readKey(clock.monotonicMs())).empty();) {
      // Tested before anything is sent, so the detach key never reaches the door and also works
      // for a monitor that only watches.
      if (key.size() == 1 && key[0] == kDetachKey) {
        ending = "detached";
        break;
      }
      // A watcher's keys go nowhere: the door would not take them anyway.
      if (typing && !door->send(monitor::frame(monitor::kKey, key))) ending = "the call on this node has ended";
    }
  }
  console.reset();  // the terminal back as it was, before saying why
  door.reset();
  std::printf("kestamor-spy: %s.\n", ending);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  switch (standardOptionIn(std::vector<std::string>(argv + 1, argv + argc))) {
    case StandardOption::help:
      usage(stdout);
      return 0;
    case StandardOption::version:
      std::fputs(versionText("kestamor-spy").c_str(), stdout);
      return 0;
    case StandardOption::none:
      break;
  }
  if (argc > 2) {
    usage(stderr);
    return 2;
  }
  // A typed node has digits only and cannot be negative, so -1 is free to mean that none was
  // given; node 0 still attaches.
  int node = -1;
  if (argc == 2) {
    std::string arg = argv[1];
    if (arg.empty() || arg.size() > 5 || arg.find_first_not_of("0123456789") != std::string::npos) {
      usage(stderr);
      return 2;
    }
    node = std::stoi(arg);
  }
  std::string why;
  std::string run = runDirectory(&why);
  if (run.empty()) {
    std::fprintf(stderr, "kestamor-spy: %s\n", why.c_str());
    return 1;
  }
  // Installed before either mode starts, since both look at hangupSignalled to end their waiting
  // loops.
  kestamor::installSignalWatch();
  return node < 0 ? listNodes(run) : attach(run, node);
}
