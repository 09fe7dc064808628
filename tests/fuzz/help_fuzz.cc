// Any bytes as Help.txt, shown to a remote or a local caller who then presses
// a key: the help never crashes, never waits on after the key, and gives
// the local screen back exactly as it was.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/door.h"
#include "core/flow.h"
#include "fuzz_support.h"
#include "screens/help.h"
#include "support/fakes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace fs = std::filesystem;
  using kestamor::fuzz::require;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  bool local = !bytes.empty() && (static_cast<unsigned char>(bytes[0]) & 1);
  kestamor::fuzz::writeScratch("help/HOME/Help.txt", bytes.empty() ? bytes : bytes.substr(1));

  kestamor::test::FakeClock clock;
  kestamor::test::FakeConsole console;
  auto lineOwned = std::make_unique<kestamor::test::FakeLine>();
  kestamor::test::FakeLine* line = lineOwned.get();
  kestamor::test::Script script(clock, *line, console);
  script.whenExhausted = kestamor::test::WhenExhausted::fail;
  kestamor::Door door(console, clock, script, (kestamor::fuzz::scratch().path() / "help").string());
  door.call.local = local;
  if (!local) door.attachLine(std::move(lineOwned));
  door.config.homeDir = "C:\\HOME";
  door.term.localAt(5, 5);
  door.term.localWrite("the CD menu underneath");
  const kestamor::ScreenModel before = door.term.screen;
  if (local)
    script.local("x");
  else
    script.remote("x");
  try {
    kestamor::showHelp(door);
  } catch (const kestamor::CallEnded&) {
    return 0;
  }
  require(door.term.screen.cells == before.cells, "the screen under the help comes back");
  return 0;
}
