#pragma once
// Which directories of a disc become the CD's numbered directories. A disc
// in the door's own layout (001A, 002A, ... at its root) is taken as it is:
// 005A is directory 5. Any other disc gets numbers for the directories that
// hold files, in name order, depth first, the root first when it holds
// files; the drive's map then serves them under those names.
#include <string>
#include <string_view>
#include <vector>

namespace kestamor {

// 5 for "005A" (the A in either case), -1 for any other name.
int numberedDirectoryName(std::string_view name);
// "005A" for 5.
std::string numberedName(int number);

struct PlannedDirectory {
  int number = 0;
  std::vector<std::string> path;  // names from the root as on the disc; empty: the root
};

struct DiscPlan {
  bool numbered = false;
  std::vector<PlannedDirectory> dirs;  // by number
  std::vector<std::string> leftOut;    // report lines for directories left out
  std::vector<std::string> loops;      // those of them that lead back to a directory on their own path
  int error = 0;                       // errno when the root could not be read
};

class DiscReader;

// discName names the root in report lines ("E:\").
DiscPlan planDisc(DiscReader& disc, std::string_view discName);

// A directory as reports show it: "E:\GAMES\ARCADE".
std::string discPathText(std::string_view discName, const std::vector<std::string>& path);
// The Linux path of a planned directory.
std::string linuxPathOf(const std::string& root, const std::vector<std::string>& path);

}  // namespace kestamor
