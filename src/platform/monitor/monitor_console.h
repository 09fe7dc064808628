#pragma once
// The console of a door that has none of its own: the screen and keys of the
// sysop's monitors (kestamor-spy) on the node's socket, beside whatever the
// inner console does (nothing, for a door run detached).
#include <memory>

#include "platform/console/console.h"
#include "platform/monitor/monitor_server.h"

namespace kestamor {

class MonitorConsole final : public Console {
 public:
  MonitorConsole(std::unique_ptr<Console> inner, std::unique_ptr<MonitorServer> server)
      : inner_(std::move(inner)), server_(std::move(server)) {}

  int pollFd() const override { return server_->pollFd(); }
  std::string readKey(std::int64_t nowMs) override;
  bool keyPending() const override;
  std::int64_t keyDeadlineMs() const override { return server_->hasKey() ? 0 : kNoDeadline; }
  void render(const ScreenModel& screen) override;
  void suspend() override { inner_->suspend(); }
  void resume() override { inner_->resume(); }
  // A monitor has no terminal to lend: the key that would start the
  // operator's shell hangs the caller up instead.
  bool shellKeyHangsUp() const override { return true; }

  MonitorServer& server() { return *server_; }

 private:
  std::unique_ptr<Console> inner_;
  std::unique_ptr<MonitorServer> server_;
};

}  // namespace kestamor
