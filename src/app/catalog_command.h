#pragma once
// kestamor-catalog: builds and checks the catalogues of the door's CDs. It
// runs in the door's start directory, as the door does, and finds
// CDKEST.CFG, the home directory and the dosdevices links the same way.
//
//   kestamor-catalog build N [--disc PATH] [--titles FILE] [--colour] [--force] [--verbose]
//   kestamor-catalog check [--strict] [N...]
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace kestamor {

// Exit codes.
inline constexpr int kCatalogOk = 0;
inline constexpr int kCatalogProblems = 1;  // check found problems, or a build failed
inline constexpr int kCatalogUsage = 2;     // bad arguments or settings

// Runs one command (args without the program name) in startDir. Reports go
// to out, failures and the progress bar to err; the bar is drawn only when
// errIsTerminal. stop, when set, is asked as a build goes: true (a signal
// came) ends it with nothing changed and its unfinished folder removed.
int runCatalogCommand(const std::vector<std::string>& args, const std::string& startDir, std::ostream& out,
                      std::ostream& err, bool errIsTerminal, std::function<bool()> stop = {});

}  // namespace kestamor
