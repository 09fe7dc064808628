// kestamor-spy: the sysop's monitor of a door that runs detached. Run from the
// door's start directory: without a node it lists the running nodes; with one
// it shows that node's local screen live and types on its local keyboard.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/standard_options.h"
#include "core/config_files.h"
#include "core/door_config.h"
#include "platform/os/clock.h"
#include "platform/console/console_tty.h"
#include "platform/fs/dos_fs.h"
#include "platform/monitor/monitor_protocol.h"
#include "platform/os/signals.h"
#include "platform/fs/text_file.h"

namespace {

using namespace kestamor;
namespace fs = std::filesystem;

constexpr char kDetachKey = 0x1D;  // Ctrl-]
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
  char cwd[4096];
  DosFs dosFs(::getcwd(cwd, sizeof cwd) ? cwd : ".");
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

int connectTo(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

bool sendAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The 'I' frame a door sends first: caller, CD, minutes left.
std::vector<std::string> callInfo(int fd) {
  monitor::FrameReader reader;
  RealClock clock;
  std::int64_t end = clock.monotonicMs() + kInfoWaitMs;
  for (;;) {
    while (auto f = reader.next()) {
      if (f->type != monitor::kInfo) continue;
      std::vector<std::string> parts;
      std::size_t from = 0;
      for (std::size_t tab; (tab = f->payload.find('\t', from)) != std::string::npos; from = tab + 1)
        parts.push_back(f->payload.substr(from, tab - from));
      parts.push_back(f->payload.substr(from));
      parts.resize(3);
      return parts;
    }
    std::int64_t left = end - clock.monotonicMs();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return {};
    char buf[4096];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return {};
    reader.feed(std::string_view(buf, static_cast<std::size_t>(n)));
  }
}

std::string printable(const std::string& text) {
  std::string out;
  for (unsigned char c : text) out.push_back(c < 32 || c == 127 ? '?' : static_cast<char>(c));
  return out;
}

int listNodes(const std::string& run) {
  std::vector<int> nodes;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(run, ec)) {
    std::string name = e.path().filename().string();
    if (name.size() < 10 || name.rfind("NODE", 0) != 0 || name.substr(name.size() - 5) != ".sock") continue;
    std::string digits = name.substr(4, name.size() - 9);
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    nodes.push_back(std::stoi(digits));
  }
  std::sort(nodes.begin(), nodes.end());
  int shown = 0;
  for (int node : nodes) {
    int fd = connectTo(run + "/NODE" + std::to_string(node) + ".sock");
    if (fd < 0) continue;  // the socket of a door that has ended
    std::vector<std::string> info = callInfo(fd);
    ::close(fd);
    if (info.empty()) continue;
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

int attach(const std::string& run, int node) {
  std::string path = run + "/NODE" + std::to_string(node) + ".sock";
  int fd = connectTo(path);
  if (fd < 0) {
    std::fprintf(stderr, "kestamor-spy: no door is running detached on node %d (%s: %s)\n", node, path.c_str(),
                 std::strerror(errno));
    return 1;
  }
  std::string why;
  auto console = TtyConsole::open(STDIN_FILENO, STDOUT_FILENO, &why);
  if (!console) {
    ::close(fd);
    std::fprintf(stderr, "kestamor-spy: %s\n", printable(why).c_str());
    return 1;
  }
  RealClock clock;
  ScreenModel screen;
  monitor::FrameReader reader;
  bool typing = false;
  const char* ending = nullptr;
  console->setFooter(footerFor(node, typing));
  while (!ending) {
    console->render(screen);
    std::int64_t deadline = console->keyDeadlineMs();
    int timeout = -1;
    if (deadline != kNoDeadline) timeout = static_cast<int>(std::clamp<std::int64_t>(deadline - clock.monotonicMs(), 0, 1000));
    pollfd set[3] = {{fd, POLLIN, 0}, {console->pollFd(), POLLIN, 0}, {signalWakeFd(), POLLIN, 0}};
    ::poll(set, 3, timeout);
    if (hangupSignalled()) ending = "stopped by a signal";
    if (console->pollFd() < 0) ending = "the terminal has gone";
    if (set[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buf[8192];
      ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        ending = "the call on this node has ended";
      } else if (n > 0) {
        reader.feed(std::string_view(buf, static_cast<std::size_t>(n)));
        while (auto f = reader.next()) {
          if (f->type == monitor::kTyping && f->payload.size() == 1) {
            typing = f->payload[0] == 1;
            console->setFooter(footerFor(node, typing));
          } else if (f->type == monitor::kScreen || f->type == monitor::kChanges) {
            monitor::applyScreen(screen, f->type, f->payload);
          }
        }
      }
    }
    for (std::string key; !(key = console->readKey(clock.monotonicMs())).empty();) {
      if (key.size() == 1 && key[0] == kDetachKey) {
        ending = "detached";
        break;
      }
      // A watcher's keys go nowhere: the door would not take them anyway.
      if (typing && !sendAll(fd, monitor::frame(monitor::kKey, key))) ending = "the call on this node has ended";
    }
  }
  console.reset();  // the terminal back as it was, before saying why
  ::close(fd);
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
  kestamor::installSignalWatch();
  return node < 0 ? listNodes(run) : attach(run, node);
}
