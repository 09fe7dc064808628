#include "platform/monitor/monitor_console.h"

namespace kestamor {

std::string MonitorConsole::readKey(std::int64_t) {
  server_->service();
  return server_->takeKey();
}

bool MonitorConsole::keyPending() const {
  server_->service();
  return server_->hasKey();
}

void MonitorConsole::render(const ScreenModel& screen) {
  inner_->render(screen);
  // Monitors that came or typed while the door was busy elsewhere are seen
  // to here too: every draw passes this way.
  server_->service();
  server_->publish(screen);
}

}  // namespace kestamor
