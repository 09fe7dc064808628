#pragma once
// A real terminal for the integration tests: a tmux server of the test's
// own, its pane read back as text. Every wait is bounded.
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
  // Starts `command` (a shell command line) in the pane "door" of rows x cols.
  bool start(const std::string& command, int cols = 80, int rows = 25) {
    return tmux({"new-session", "-d", "-s", "door", "-x", std::to_string(cols), "-y", std::to_string(rows),
                 "/bin/sh", "-c", command})
               .status == 0;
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
