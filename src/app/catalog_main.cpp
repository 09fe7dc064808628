// kestamor-catalog: builds and checks the door's catalogues. Run it in the
// door's start directory.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "app/catalog_command.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  char cwd[4096];
  std::string startDir = ::getcwd(cwd, sizeof cwd) ? cwd : ".";
  int rc = kestamor::runCatalogCommand(args, startDir, std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1);
  std::cout.flush();
  return rc;
}
