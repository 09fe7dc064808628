// kestamor: the door's entry point. The board starts it in the door's start
// directory with the command line "LOCAL" or "node[/port[/irq]]".
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "app/entry_table.h"
#include "core/door.h"
#include "core/door_options.h"
#include "core/error_log.h"
#include "core/main_flow.h"
#include "core/startup.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/console_factory.h"
#include "platform/poll_waiter.h"
#include "platform/serial_port.h"
#include "platform/signals.h"

namespace {

using namespace kestamor;

// The words after the program name, as the board typed them.
std::vector<std::string> argumentsOf(int argc, char** argv) {
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);
  return words;
}

// The sysop's console is chosen only once start-up knows where the caller
// is: a caller on standard input and output must never get the local screen
// drawn on their terminal. Until then the door runs headless behind this.
class ConsoleSlot final : public Console {
 public:
  void set(std::unique_ptr<Console> console) { inner_ = std::move(console); }
  int pollFd() const override { return inner_->pollFd(); }
  std::string readKey(std::int64_t nowMs) override { return inner_->readKey(nowMs); }
  bool keyPending() const override { return inner_->keyPending(); }
  std::int64_t keyDeadlineMs() const override { return inner_->keyDeadlineMs(); }
  void render(const ScreenModel& screen) override { inner_->render(screen); }
  void suspend() override { inner_->suspend(); }
  void resume() override { inner_->resume(); }

 private:
  std::unique_ptr<Console> inner_ = std::make_unique<HeadlessConsole>();
};

bool sameFile(int fd, const struct stat& other) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && st.st_dev == other.st_dev && st.st_ino == other.st_ino;
}

// Whether the caller's line is this process's standard input: the port's
// dosdevices link names standard input, or leads to the same device; or the
// descriptor DOOR32.SYS names is standard input or output, or the same file.
bool lineIsStdio(const Door& door) {
  if (door.call.local) return false;
  if (door.call.door32CommType >= 0) {
    const std::string& handle = door.call.door32Handle;
    if (handle.empty() || handle.size() > 9 || handle.find_first_not_of("0123456789") != std::string::npos) return false;
    struct stat named {};
    if (::fstat(std::stoi(handle), &named) != 0) return false;
    return sameFile(STDIN_FILENO, named) || sameFile(STDOUT_FILENO, named);
  }
  if (door.call.port == 0) return false;
  int number = portNumberFor(door.call.port);
  for (const char* prefix : {"com", "COM"}) {
    std::string link = door.fs.startDir() + "/dosdevices/" + prefix + std::to_string(number);
    char target[4096];
    ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    std::string to(target, static_cast<std::size_t>(n));
    if (to == "/dev/stdin" || to == "/dev/fd/0" || to == "/proc/self/fd/0") return true;
    struct stat linked {}, in {};
    return ::stat(link.c_str(), &linked) == 0 && ::fstat(STDIN_FILENO, &in) == 0 && linked.st_dev == in.st_dev &&
           linked.st_ino == in.st_ino;
  }
  return false;
}

// Runs one call; a start-up failure leaves its text in *failure.
void runCall(const DoorArguments& arguments, std::string* failure) {
  RealClock clock;
  PollWaiter waiter(clock);
  ConsoleSlot console;
  char cwd[4096];
  std::string startDir = ::getcwd(cwd, sizeof cwd) ? cwd : ".";
  Door door(console, clock, waiter, startDir);
  door.hangupRequested = hangupSignalled;
  try {
    startDoor(door, arguments.commandLine, failure, {}, arguments.options);
    console.set(openConsole(lineIsStdio(door)));
    installEntries(door);
    runMainFlow(door);
  } catch (const CallEnded&) {
    // Every end of the call comes here.
  } catch (const Reenter&) {
    // Only the trampoline takes a re-entry; outside it the call is over.
  } catch (const std::exception& e) {
    // A fault of the door itself: recorded, and the caller still goes back
    // to the board.
    try {
      logError(door, std::string("Program error: ") + e.what());
    } catch (...) {
    }
  }
  if (door.line()) door.line()->closePort();
}

}  // namespace

int main(int argc, char** argv) {
  kestamor::installSignalWatch();
  std::string failure;
  runCall(parseDoorArguments(argumentsOf(argc, argv), [](const char* name) { return std::getenv(name); }), &failure);
  // The console is given back by now: a sysop who ran the door by hand sees
  // why it stopped.
  if (!failure.empty()) std::fprintf(stderr, "%s\n", failure.c_str());
  return 0;  // the door always hands the caller back with exit code 0
}
