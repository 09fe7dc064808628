#pragma once
// kestamor-catalog index: the library index of every CD, and its update
// after `build N`.
//
//   kestamor-catalog index           builds the index of every CD afresh
//   kestamor-catalog index --status  says which CDs changed since indexed
#include <ostream>
#include <string>
#include <vector>

namespace kestamor {

class DosFs;
struct DoorConfig;

// Runs `index` (args[0] is "index"); returns the tool's exit code.
int runIndexCommand(const std::vector<std::string>& args, const DosFs& fs, const DoorConfig& config,
                    std::ostream& out, std::ostream& err);

// After `build N`: CD cd indexed afresh in the library index, when there is
// one (said on out; a failure on err, which does not undo the build).
void updateIndexAfterBuild(const DosFs& fs, const DoorConfig& config, int cd, std::ostream& out, std::ostream& err);

}  // namespace kestamor
