#pragma once
// A real terminal for the integration tests: a tmux server of the test's
// own, its pane read back as text. Every wait is bounded.
//
// The pane is looked at now and then, so a text shown only for a moment (a
// notice the door holds for a pause that tests shorten) may come and go
// between two looks. For those, a pane started with record set keeps every
// byte written to it in a file (tmux pipe-pane), and recorded() waits for a
// text there; what stays on the screen while the program waits for a key is
// still read from the pane itself.
#include <string>
#include <vector>

#include "support/door_fixture.h"
#include "support/processes.h"

namespace kestamor::test {

class TmuxPane {
 public:
  TmuxPane() { dir.write("tmux.conf", "set -g default-terminal screen-256color\nset -g status off\n"); }
  ~TmuxPane() { tmux({"kill-server"}); }
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;
  bool available() { return tmux({"-V"}).status == 0; }
  RunResult tmux(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"tmux", "-u", "-S", dir.str() + "/sock", "-f", dir.str() + "/tmux.conf"};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(argv, dir.path() / "tmux.out");
  }
  // Starts `command` (a shell command line) in the pane "door" of rows x
  // cols. With record set the pane's bytes are kept from before the command
  // writes its first: it starts only once the recording runs.
  bool start(const std::string& command, int cols = 80, int rows = 25, bool record = false) {
    const std::string line =
        record ? "tmux -S '" + dir.str() + "/sock' wait-for recording && { " + command + "\n}" : command;
    if (tmux({"new-session", "-d", "-s", "door", "-x", std::to_string(cols), "-y", std::to_string(rows),
              "/bin/sh", "-c", line})
            .status != 0)
      return false;
    if (!record) return true;
    return tmux({"pipe-pane", "-t", "door", "exec cat > '" + dir.str() + "/shown'"}).status == 0 &&
           tmux({"wait-for", "-S", "recording"}).status == 0;
  }
  // Every byte the recorded pane has been sent so far.
  std::string recording() { return dir.read("shown"); }
  // Polls the recording (bounded) until it holds text at or after byte from.
  bool recorded(const std::string& text, std::size_t from) {
    return waitUntil([&] { return recording().find(text, from) != std::string::npos; }, 20, 20);
  }
  std::string screen() { return tmux({"capture-pane", "-p", "-t", "door"}).out; }
  // Where the pane's cursor is, as "row,column" counted from 1.
  std::string cursor() {
    std::string at = tmux({"display-message", "-p", "-t", "door", "#{e|+:#{cursor_y},1},#{e|+:#{cursor_x},1}"}).out;
    while (!at.empty() && (at.back() == '\n' || at.back() == '\r')) at.pop_back();
    return at;
  }
  // Polls the pane (bounded) until it shows text.
  bool shows(const std::string& text) {
    return waitUntil([&] { return screen().find(text) != std::string::npos; }, 20, 20);
  }
  void keys(const std::string& k) { tmux({"send-keys", "-t", "door", k}); }
  TempDir dir;
};

}  // namespace kestamor::test
