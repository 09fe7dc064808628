#include "catalog/disc_layout.h"

#include <algorithm>
#include <functional>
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

DiscPlan planDisc(DiscReader& disc, std::string_view discName) {
  DiscPlan plan;
  std::vector<DiscEntry> entries;
  plan.error = disc.list({}, entries);
  if (plan.error != 0) return plan;

  for (const DiscEntry& e : entries)
    if (e.directory && numberedDirectoryName(e.name) >= 0) plan.numbered = true;

  if (plan.numbered) {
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
    return plan;
  }

  // Depth first, in name order; a directory is numbered when it holds a
  // file other than the description files. A directory that is one on its
  // own path again (an image whose records point back at an extent above
  // them) is left out as a loop: without that, two such records in each
  // directory make the walk go on for ever.
  int next = 1;
  std::vector<std::uint64_t> above{disc.identity({})};  // the identities on the path, the root first
  std::function<void(const std::vector<std::string>&, const std::vector<DiscEntry>&, int)> walk =
      [&](const std::vector<std::string>& path, const std::vector<DiscEntry>& here, int depth) {
        bool holdsFiles = std::any_of(here.begin(), here.end(), [](const DiscEntry& e) {
          return e.regularFile && !isDescriptionFile(e.name);
        });
        if (holdsFiles) {
          if (next > kMostDirectories)
            plan.leftOut.push_back(discPathText(discName, path) + ": more than " +
                                   std::to_string(kMostDirectories) + " directories hold files");
          else
            plan.dirs.push_back({next++, path});
        }
        for (const DiscEntry& e : here) {
          if (!e.badName.empty()) {
            std::vector<std::string> sub = path;
            sub.push_back(e.name);
            plan.leftOut.push_back(discPathText(discName, sub) + ": " + e.badName);
            continue;
          }
          if (!e.directory) continue;
          std::vector<std::string> sub = path;
          sub.push_back(e.name);
          auto again = e.identity == 0 ? above.end() : std::find(above.begin(), above.end(), e.identity);
          if (again != above.end()) {
            std::vector<std::string> target(path.begin(), path.begin() + (again - above.begin()));
            std::string line = discPathText(discName, sub) + ": a directory loop (it is " +
                               discPathText(discName, target) + " again)";
            plan.leftOut.push_back(line);
            plan.loops.push_back(line);
            continue;
          }
          if (depth + 1 > kDeepest) {
            plan.leftOut.push_back(discPathText(discName, sub) + ": deeper than " + std::to_string(kDeepest) +
                                   " directories");
            continue;
          }
          std::vector<DiscEntry> below;
          if (int err = disc.list(sub, below); err != 0) {
            plan.leftOut.push_back(discPathText(discName, sub) + ": cannot be read");
            continue;
          }
          above.push_back(e.identity);
          walk(sub, below, depth + 1);
          above.pop_back();
        }
      };
  walk({}, entries, 0);
  return plan;
}

}  // namespace kestamor
