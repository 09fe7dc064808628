#pragma once
// The one object a call lives in: settings, the caller's state, the terminal,
// the lists and the platform services. Screens are functions taking Door&.
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "core/browse_state.h"
#include "core/call_state.h"
#include "core/door_config.h"
#include "core/file_page.h"
#include "core/flow.h"
#include "core/request_list.h"
#include "core/sender_state.h"
#include "core/tag_list.h"
#include "core/viewer_state.h"
#include "platform/os/clock.h"
#include "platform/console/console.h"
#include "platform/fs/dos_fs.h"
#include "platform/fs/file_lock.h"
#include "platform/line/line.h"
#include "platform/os/node_lock.h"
#include "platform/os/waiter.h"
#include "term/terminal.h"

namespace kestamor {

// The CD menu's page counter and paging request, and which page each screen
// shows (0: not known to show a page of the menu), so that the two screens and
// the counter can be kept in step.
struct CdMenuState {
  std::int16_t page = 1;
  int pendingScan = 0;
  std::int16_t localShown = 0;
  std::int16_t remoteShown = 0;
};

// The CD menu's drawing lives with the screens, above the core; the
// application hands it to the core's menu loop here.
struct CdMenuScreens {
  void (*drawLocal)(Door& door, std::int16_t page) = nullptr;
  void (*sendRemote)(Door& door) = nullptr;
  void (*pageLocal)(Door& door, std::int16_t offset, std::int16_t page) = nullptr;
  void (*pageRemote)(Door& door, std::int16_t offset, std::int16_t page) = nullptr;
};

class Door final : public TermHost {
 public:
  Door(Console& console, const Clock& clock, Waiter& waiter, std::string startDir);
  Door(const Door&) = delete;
  Door& operator=(const Door&) = delete;

  Console& console;
  const Clock& clock;
  Waiter& waiter;
  DosFs fs;

  DoorConfig config;
  CallState call;
  Terminal term;
  TagList tags;
  RequestList requests;
  BrowseState browse;
  FileListPage page;
  CdMenuState menu;
  std::string currentFileName;
  ViewerState viewer;
  // The CDs ERROR.LOG was told are stale in the library index, this call.
  std::set<int> libraryStaleLogged;
  SenderState sender{term.screen};

  // The screens of the main flow, by entry point (filled by the application).
  EntryTable entries{};
  CdMenuScreens menuScreens{};
  // Asked at every checkpoint: a hang-up signal counts as carrier loss.
  std::function<bool()> hangupRequested = [] { return false; };
  // Run once before the drop files are written back, when the call ends in
  // the middle of something that still has to be accounted for (a download
  // batch on its way); empty otherwise.
  std::function<void()> beforeDropFiles;
  // Runs the operator's command shell and waits for it to end; false with
  // *why when it cannot be run. Empty: the shell on the console's terminal.
  std::function<bool(Door& door, std::string* why)> operatorShellRunner;

  // The node's lock, held for the whole call (null: none taken).
  std::unique_ptr<NodeLock> nodeLock;

  // The line; null until opened (and always in a local call).
  void attachLine(std::unique_ptr<Line> line);
  Line* line() const { return line_.get(); }

  // --- asynchronous entries ---
  // Runs a due minute tick and reacts to carrier loss; every wait and poll
  // passes here. May end the call (CallEnded) or re-enter (Reenter).
  void checkpoint() override;
  void keyTaken() override { call.idleMinutes = 0; }
  // Starts the once-a-minute tick, first due 60 seconds from now.
  void startMinuteTimer();
  // While the operator's shell has the machine the door is suspended: the
  // timer stops and later goes on with what was left of its minute.
  void holdMinuteTimer();
  void releaseMinuteTimer();
  // A program that served the caller (ZUP.BAT) has just ended. No tick
  // could run while it did; the minutes it took are the caller's time but
  // not idle time: the ticks missed run at the next checkpoint as minutes
  // in which the caller was busy, and the idle count starts again now.
  void transferEnded();
  // Set by the exit sequence and the hang-up: no further ticks run, and once
  // hanging up, carrier loss is no longer acted on.
  bool ending = false;
  bool hangingUp = false;

  // --- waiting (never spinning) ---
  // Draws the console, then blocks until a key, a line byte, the next tick or
  // deadlineMs; then runs the checkpoint. A loop that will not read the line
  // passes watchLine false (a lost carrier still wakes it).
  void idle(std::int64_t deadlineMs = kNoDeadline, bool watchLine = true);
  // A notice's pause: ends at the deadline, on a local key (left waiting) or
  // when a minute tick ran.
  void pause(std::int64_t ms);
  // An uninterrupted wait of n timer ticks (|n|; 0 returns at once).
  void delayTicks(int ticks);
  // A wait of ms that no key ends; only a lost carrier does (it hangs up).
  void waitWatchingCarrier(std::int64_t ms);
  // When the next minute tick is due (kNoDeadline when none will run): for a
  // wait that watches only the line.
  std::int64_t nextTickDueMs() const { return ending || inTick_ ? kNoDeadline : nextTickMs_; }

  // --- failures ---
  // The run-time error trap: logs, counts, pauses 36 ticks and returns; the
  // fifteenth failure without a quiet minute ends the call.
  // A cause (error_log.h: the file and the reason) goes on a second line.
  void trap(int runTimeError, std::string text = {}, std::string cause = {});

 private:
  // A shared file that another program keeps locked is tried again every
  // kLockRetryMs for at most kLockWaitMs, the checkpoint running meanwhile
  // (a tick, a lost carrier or a hang-up signal acts as at any wait); then
  // the open fails as a sharing violation. Once the call is ending nothing
  // may cut the exit short, so the wait only counts its time.
  static constexpr std::int64_t kLockWaitMs = 5000;
  static constexpr std::int64_t kLockRetryMs = 250;
  class LockWait final : public LockPatience {
   public:
    explicit LockWait(Door& door) : door_(door) {}
    bool waitToRetry(bool firstTry) override;

   private:
    Door& door_;
    std::int64_t deadlineMs_ = 0;
  };
  LockWait lockWait_{*this};

  std::unique_ptr<Line> line_;
  std::int64_t nextTickMs_ = kNoDeadline;
  std::int64_t heldTickLeftMs_ = -1;  // while the timer is held
  std::int64_t busyUntilMs_ = -1;     // ticks due up to here fell in a transfer
  int ticksRun_ = 0;
  bool inTick_ = false;
  bool inTrap_ = false;
};

}  // namespace kestamor
