#include "catalog/disc_layout.h"

#include <algorithm>
#include <set>

#include "catalog/description_files.h"
#include "catalog/directory_list_write.h"
#include "catalog/disc_reader.h"
#include "platform/fs/disc_walk.h"

namespace kestamor {
namespace {

// Deeper than this a disc is taken to loop or to be no disc.
constexpr int kDeepest = 32;

}  // namespace

// The result is 0 to 999 for a matching name, so callers test for >= 0. "012A" runs through 0, 1
// and 12.
int numberedDirectoryName(std::string_view name) {
  if (name.size() != 4 || (name[3] != 'A' && name[3] != 'a')) return -1;
  int n = 0;
  for (int i = 0; i < 3; ++i) {
    if (name[static_cast<std::size_t>(i)] < '0' || name[static_cast<std::size_t>(i)] > '9') return -1;
    n = n * 10 + (name[static_cast<std::size_t>(i)] - '0');
  }
  return n;
}

std::string numberedName(int number) {
  std::string n = std::to_string(number);
  return std::string(n.size() < 3 ? 3 - n.size() : 0, '0') + n + "A";
}

std::string discPathText(std::string_view discName, const std::vector<std::string>& path) {
  std::string out(discName);
  for (std::size_t i = 0; i < path.size(); ++i) {
    // A disc name such as "E:\" already ends in a backslash, so the first directory adds none and
    // the text becomes "E:\GAMES".
    if (i > 0 || (!out.empty() && out.back() != '\\')) out += '\\';
    out += path[i];
  }
  return out;
}

std::string linuxPathOf(const std::string& root, const std::vector<std::string>& path) {
  std::string out = root;
  for (const std::string& c : path) {
    if (out.empty() || out.back() != '/') out += '/';
    out += c;
  }
  return out;
}

namespace {

// A disc of numbered directories (001A, 002A, ...): each is the directory
// of its number, and nothing else on the disc is reached.
void planNumberedDisc(const std::vector<DiscEntry>& entries, std::string_view discName, DiscPlan& plan) {
  std::set<int> taken;
  for (const DiscEntry& e : entries) {
    if (!e.badName.empty()) {
      plan.leftOut.push_back(discPathText(discName, {e.name}) + ": " + e.badName);
      continue;
    }
    // The door reaches files in numbered directories only.
    if (e.regularFile && !isDescriptionFile(e.name))
      plan.leftOut.push_back(discPathText(discName, {e.name}) + ": outside the numbered directories");
    if (!e.directory) continue;
    int n = numberedDirectoryName(e.name);
    std::string where = discPathText(discName, {e.name});
    if (n < 0) {
      plan.leftOut.push_back(where + ": not a numbered directory");
    } else if (n > kMostDirectories) {
      plan.leftOut.push_back(where + ": directory numbers go up to " + std::to_string(kMostDirectories));
    } else if (!taken.insert(n).second) {
      plan.leftOut.push_back(where + ": another directory has number " + std::to_string(n));
    } else {
      plan.dirs.push_back({n, {e.name}});
    }
  }
  std::sort(plan.dirs.begin(), plan.dirs.end(),
            [](const PlannedDirectory& a, const PlannedDirectory& b) { return a.number < b.number; });
}

// Any other disc is walked depth first, in name order; a directory is
// numbered when it holds a file other than the description files. A
// directory that is one on its own path again (an image whose records point
// back at an extent above them) is left out as a loop: without that, two
// such records in each directory make the walk go on for ever.
class NestedDiscWalk {
 public:
  NestedDiscWalk(DiscReader& disc, std::string_view discName, DiscPlan& plan)
      : disc_(disc), discName_(discName), plan_(plan), above_{disc.identity({})} {}

  void walk(const std::vector<std::string>& path, const std::vector<DiscEntry>& here, int depth) {
    bool holdsFiles = std::any_of(here.begin(), here.end(), [](const DiscEntry& e) {
      return e.regularFile && !isDescriptionFile(e.name);
    });
    if (holdsFiles) {
      if (next_ > kMostDirectories)
        plan_.leftOut.push_back(discPathText(discName_, path) + ": more than " + std::to_string(kMostDirectories) +
                                " directories hold files");
      else
        plan_.dirs.push_back({next_++, path});
    }
    for (const DiscEntry& e : here) {
      if (e.badName.empty() && !e.directory) continue;
      std::vector<std::string> sub = path;
      sub.push_back(e.name);
      if (!e.badName.empty())
        plan_.leftOut.push_back(discPathText(discName_, sub) + ": " + e.badName);
      else
        enter(path, sub, e.identity, depth);
    }
  }

 private:
  // Directory sub (identity id) of path, unless it is a loop, too deep or
  // cannot be read.
  void enter(const std::vector<std::string>& path, const std::vector<std::string>& sub, std::uint64_t id,
             int depth) {
    auto again = id == 0 ? above_.end() : std::find(above_.begin(), above_.end(), id);
    if (again != above_.end()) {
      std::vector<std::string> target(path.begin(), path.begin() + (again - above_.begin()));
      std::string line = discPathText(discName_, sub) + ": a directory loop (it is " +
                         discPathText(discName_, target) + " again)";
      plan_.leftOut.push_back(line);
      plan_.loops.push_back(line);
      return;
    }
    if (depth + 1 > kDeepest) {
      plan_.leftOut.push_back(discPathText(discName_, sub) + ": deeper than " + std::to_string(kDeepest) +
                              " directories");
      return;
    }
    std::vector<DiscEntry> below;
    if (int err = disc_.list(sub, below); err != 0) {
      plan_.leftOut.push_back(discPathText(discName_, sub) + ": cannot be read");
      return;
    }
    above_.push_back(id);
    walk(sub, below, depth + 1);
    above_.pop_back();
  }

  DiscReader& disc_;
  std::string_view discName_;
  DiscPlan& plan_;
  int next_ = 1;
  std::vector<std::uint64_t> above_;  // the identities on the path, the root first
};

}  // namespace

DiscPlan planDisc(DiscReader& disc, std::string_view discName) {
  DiscPlan plan;
  std::vector<DiscEntry> entries;
  plan.error = disc.list({}, entries);
  if (plan.error != 0) return plan;

  for (const DiscEntry& e : entries)
    if (e.directory && numberedDirectoryName(e.name) >= 0) plan.numbered = true;
  if (plan.numbered)
    planNumberedDisc(entries, discName, plan);
  else
    NestedDiscWalk(disc, discName, plan).walk({}, entries, 0);
  return plan;
}
}  // namespace kestamor
