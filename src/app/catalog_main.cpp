// kestamor-catalog: builds and checks the door's catalogues. Run it in the
// door's start directory.
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "app/catalog_command.h"
#include "app/standard_options.h"
#include "platform/os/process_place.h"
#include "platform/os/signals.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Wherever it stands (`kestamor-catalog build 4 --help` too), and before
  // CDKEST.CFG is looked for.
  switch (kestamor::standardOptionIn(args)) {
    case kestamor::StandardOption::help:
      args = {"--help"};  // the command's own usage text, on standard output
      break;
    case kestamor::StandardOption::version:
      std::cout << kestamor::versionText("kestamor-catalog");
      return 0;
    case kestamor::StandardOption::none:
      break;
  }
  const std::string startDir = kestamor::currentDirectory();
  // A build stopped by SIGINT or SIGTERM removes its unfinished catalogue
  // folder before it ends; check ends at once as before.
  std::function<bool()> stop;
  if (!args.empty() && args[0] == "build") {
    kestamor::installSignalWatch();
    stop = kestamor::hangupSignalled;
  }
  int rc = kestamor::runCatalogCommand(args, startDir, std::cout, std::cerr, kestamor::standardErrorIsTerminal(), stop);
  std::cout.flush();
  return rc;
}
