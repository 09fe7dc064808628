#pragma once
// The sysop's console: local keyboard in, local screen out.
#include <cstdint>
#include <string>

#include "platform/console/screen_model.h"
#include "platform/os/waiter.h"

namespace kestamor {

class Console {
 public:
  virtual ~Console() = default;
  // Descriptor to wait on for keys; -1 when there is no keyboard.
  virtual int pollFd() const = 0;
  // One non-waiting look at the keyboard: "" when no key is waiting, one
  // character for an ordinary key, NUL + scan code for an extended key.
  virtual std::string readKey(std::int64_t nowMs) = 0;
  // Whether a key is waiting, without taking it (a notice's pause ends on one).
  virtual bool keyPending() const = 0;
  // When the key decoder must look again by itself (a lone ESC that becomes
  // the ESC key after its delay); kNoDeadline when nothing is pending.
  virtual std::int64_t keyDeadlineMs() const = 0;
  // Shows the cells that changed since the last call.
  virtual void render(const ScreenModel& screen) = 0;
  // Gives the terminal back in its normal mode (operator shell, child
  // programs) and takes it again.
  virtual void suspend() = 0;
  virtual void resume() = 0;
  // True when the keyboard is the sysop's monitor, which has no terminal to
  // lend the operator's shell: the shell key hangs the caller up instead.
  virtual bool shellKeyHangsUp() const { return false; }
  // Sounds the console's bell; a console without one stays silent.
  virtual void beep() {}
};

// No keyboard and no screen: the board runs the door detached.
class HeadlessConsole final : public Console {
 public:
  int pollFd() const override { return -1; }
  std::string readKey(std::int64_t) override { return {}; }
  bool keyPending() const override { return false; }
  std::int64_t keyDeadlineMs() const override { return kNoDeadline; }
  void render(const ScreenModel&) override {}
  void suspend() override {}
  void resume() override {}
};

}  // namespace kestamor
