/*
 * Puts a fake door at the CD menu, runs the call to its end, and reads back what the caller was
 * sent and what was left on disc. The constructor lays out time, drop file and entries before it
 * starts the minute timer; a test then fills the script and calls run(). Comparisons go through
 * mark_, which mark() and sentSinceMark() both move.
 */
#include "scenario/menu_call.h"

#include "app/entry_table.h"
#include "core/main_flow.h"

namespace kestamor::test {

MenuCall::MenuCall(int cds, bool remote) : DoorFixture(remote) {
  Door& d = *door;
  for (int i = 1; i <= cds; ++i) d.config.cdLines[static_cast<std::size_t>(i)] = "CD number " + std::to_string(i);
  d.config.cdCount = static_cast<std::int16_t>(cds);
  d.config.homeDir = dir.str();
  d.config.idleLimit = 1000;
  d.call.sysopName = "Sam Sysop";
  d.call.hangupExtra = "ATZ";
  setTime(1000, 1000);
  // The drop file as start-up would have read it.
  dir.write("DOOR.SYS", originalDoorSys());
  d.call.doorSysPath = dir.str() + "/DOOR.SYS";
  d.call.doorSysRead = true;
  d.call.doorSysBytes = originalDoorSys();
  for (int n = 1; n <= 52; ++n) d.call.doorSysLines[static_cast<std::size_t>(n)] = n == 19 ? "1000" : "D" + std::to_string(n);
  installEntries(d);
  d.startMinuteTimer();
}

void MenuCall::setTime(int limit, int left) {
  door->call.timeLimit = static_cast<std::int16_t>(limit);
  door->call.minutesLeft = static_cast<std::int16_t>(left);
  door->call.minutesLeftText = std::to_string(left);
}

bool MenuCall::run() {
  return runUntilEnd([&] { runMainFlow(*door); });
}

void MenuCall::recordTransmits() {
  line->onTransmit = [this](std::string_view s) { transmits.emplace_back(s); };
}

std::string MenuCall::sentSinceMark() {
  // substr throws when its start lies past the end; min gives "" instead if sent has become
  // shorter than the mark.
  std::string s = line->sent.substr(std::min(mark_, line->sent.size()));
  mark();
  return s;
}

std::string MenuCall::originalDoorSys() { return doorSysWith({}); }

std::string MenuCall::doorSysWith(const std::map<int, std::string>& lines) {
  std::string s;
  for (int n = 1; n <= 52; ++n) {
    auto it = lines.find(n);
    s += (it != lines.end() ? it->second : n == 19 ? "1000" : "D" + std::to_string(n)) + "\r\n";
  }
  return s;
}

std::string MenuCall::doorSysLine(int n) const {
  std::string all = dir.read("DOOR.SYS");
  std::size_t at = 0;
  for (int i = 1; i < n && at != std::string::npos; ++i) {
    at = all.find("\r\n", at);
    if (at != std::string::npos) at += 2;
  }
  if (at == std::string::npos) return {};
  // A last line without CR LF is returned to the end of the file, as the count is then npos - at.
  return all.substr(at, all.find("\r\n", at) - at);
}

int MenuCall::errorLogLinesWith(const std::string& text) const {
  std::string log = dir.read("ERROR.LOG");
  int n = 0;
  for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
  return n;
}

std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// F is a hex digit, so "\x1bF" unsplit would be read as one escape too large for a char.
std::string endClear() { return "\x1b" "J" "\x1b" "F" "\x1b[2J" "\x1b[1;1f"; }

}  // namespace kestamor::test
