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
  std::string s = line->sent.substr(std::min(mark_, line->sent.size()));
  mark();
  return s;
}

std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

std::string endClear() { return "\x1b" "J" "\x1b" "F" "\x1b[2J" "\x1b[1;1f"; }

}  // namespace kestamor::test
