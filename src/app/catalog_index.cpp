/*
 * Runs the tool's index command and refreshes one CD's part of the index after a build. Both entry
 * points turn the index's path into a Linux path through DosFs, then leave the work to the library
 * index functions, whose report lines reach out through a small listener. The command rebuilds the
 * index or, with --status, opens it and looks for stale CDs. Its failures become exit codes, while
 * the refresh returns nothing and only writes its failure to err.
 */
#include "app/catalog_index.h"

#include <memory>

#include "app/catalog_command.h"
#include "catalog/library_index.h"
#include "core/door_config.h"
#include "platform/fs/dos_fs.h"

namespace kestamor {
namespace {

// Holds only a reference to the stream, so it must not outlive it; its users make one on the stack
// for a single call.
class IndexOutput final : public IndexListener {
 public:
  explicit IndexOutput(std::ostream& out) : out_(out) {}
  void report(std::string_view line) override { out_ << line << "\n"; }

 private:
  std::ostream& out_;
};

// The index's Linux path, or empty with a message.
std::string indexFile(const DosFs& fs, const DoorConfig& config, std::ostream& err) {
  int rc = 0;
  std::string path = fs.resolve(libraryIndexPath(config), &rc);
  if (path.empty())
    err << "kestamor-catalog: the home directory " << config.homeDir << " (CDKEST.CFG line 5) is not there\n";
  return path;
}

// Just 1 takes the singular: 0 gives "0 files", 1 gives "1 file".
std::string plural(std::int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

int status(const DosFs& fs, const DoorConfig& config, const std::string& path, std::ostream& out,
           std::ostream& err) {
  std::string why;
  std::unique_ptr<LibraryIndex> index = LibraryIndex::open(path, &why);
  if (!index) {
    // The file is looked for only after the open failed, to tell an index that is there but cannot
    // be used from one never made.
    err << "kestamor-catalog: " << (fs.fileExists(path) ? path + " " + why
                                                         : "there is no library index yet: run kestamor-catalog index")
        << "\n";
    return kCatalogProblems;
  }
  int stale = 0;
  std::vector<int> cds = index->cds();
  for (int cd : cds) {
    // Only CDs the index lists are asked about, so one it lacks is not reported here.
    if (!isStale(*index, fs, config, cd)) continue;
    ++stale;
    out << "CD " << cd << ": its catalogue changed since it was indexed (run kestamor-catalog build " << cd
        << " or index)\n";
  }
  out << "library index: " << plural(static_cast<std::int64_t>(cds.size()), "CD", "CDs") << " indexed, "
      << stale << " stale\n";
  // A stale CD counts as a problem: 12 CDs with 2 stale print "12 CDs indexed, 2 stale" and return
  // 1.
  return stale == 0 ? kCatalogOk : kCatalogProblems;
}

}  // namespace

int runIndexCommand(const std::vector<std::string>& args, const DosFs& fs, const DoorConfig& config,
                    std::ostream& out, std::ostream& err) {
  bool statusOnly = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--status") {
      statusOnly = true;
    } else {
      err << "kestamor-catalog: unknown argument \"" << args[i] << "\"\n"
          << "usage: kestamor-catalog index [--status]\n";
      return kCatalogUsage;
    }
  }
  const std::string path = indexFile(fs, config, err);
  // An unresolved home directory is a settings error, hence exit code 2 and not 1.
  if (path.empty()) return kCatalogUsage;
  if (statusOnly) return status(fs, config, path, out, err);

  IndexOutput output(out);
  IndexSummary summary;
  std::string error;
  if (!buildLibraryIndex(fs, config, path, output, summary, &error)) {
    err << "kestamor-catalog: " << error << ": the library index was not written\n";
    return kCatalogProblems;
  }
  out << "library index: " << plural(summary.cds, "CD", "CDs") << ", " << plural(summary.files, "file", "files")
      << " indexed";
  // These two counts appear only when above zero, and they leave the exit code at 0.
  if (summary.leftOut > 0) out << ", " << plural(summary.leftOut, "CD", "CDs") << " left out";
  if (summary.unreadableLists > 0) out << ", " << plural(summary.unreadableLists, "list", "lists") << " unreadable";
  out << "\nwritten " << libraryIndexPath(config) << "\n";
  return kCatalogOk;
}

void updateIndexAfterBuild(const DosFs& fs, const DoorConfig& config, int cd, std::ostream& out, std::ostream& err) {
  int rc = 0;
  const std::string path = fs.resolve(libraryIndexPath(config), &rc);
  // A build alone does not start an index: without an existing file nothing is written or said.
  if (path.empty() || !fs.fileExists(path)) return;  // no index to keep up to date
  IndexOutput output(out);
  IndexSummary summary;
  std::string error;
  if (!updateLibraryIndex(fs, config, cd, path, output, summary, &error)) {
    err << "kestamor-catalog: the library index was not updated: " << error << "\n";
    return;
  }
  out << "library index: CD " << cd << " indexed afresh (" << plural(summary.files, "file", "files") << ")\n";
}

}  // namespace kestamor
