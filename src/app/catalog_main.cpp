// kestamor-catalog: builds and checks the door's catalogues. Run it in the
// door's start directory.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "app/catalog_command.h"
#include "app/standard_options.h"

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
  char cwd[4096];
  std::string startDir = ::getcwd(cwd, sizeof cwd) ? cwd : ".";
  int rc = kestamor::runCatalogCommand(args, startDir, std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1);
  std::cout.flush();
  return rc;
}
