#include "app/catalog_command.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <sstream>

#include "app/catalog_index.h"
#include "catalog/catalogue.h"
#include "catalog/catalogue_build.h"
#include "catalog/catalogue_check.h"
#include "catalog/disc_reader.h"
#include "core/config_files.h"
#include "core/door_config.h"
#include "platform/fs/dos_fs.h"
#include "platform/fs/drive_map.h"
#include "platform/fs/path_probe.h"
#include "platform/fs/read_file.h"
#include "platform/fs/text_file.h"

namespace kestamor {
namespace {

constexpr const char* kUsage =
    "usage: kestamor-catalog build N [--disc PATH] [--titles FILE] [--colour] [--force] [--verbose]\n"
    "       kestamor-catalog check [--strict] [N...]\n"
    "       kestamor-catalog index [--status]\n"
    "Run it in the door's start directory (where CDKEST.CFG is).\n";

// A line as it goes to the sysop's terminal: a control byte of a disc's name
// (an escape sequence that would retitle the window or clear the screen) is
// shown as "?", as the door's logs show it.
std::string shown(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (char c : line) out.push_back(static_cast<unsigned char>(c) < 32 || c == 127 ? '?' : c);
  return out;
}

// The file layer is tied to the start directory on construction, while config keeps its defaults
// until loadSettings has read the file through fs.
struct Settings {
  DosFs fs;
  DoorConfig config;
  explicit Settings(const std::string& startDir) : fs(startDir) {}
};

// CDKEST.CFG as the door reads it; false with a message when it is missing.
bool loadSettings(Settings& s, std::ostream& err) {
  // Tested apart from the open below, so that a wrong start directory gets a message of its own.
  if (!s.fs.fileExists("CDKEST.CFG")) {
    err << "File CDKEST.CFG is missing (run kestamor-catalog in the door's start directory)\n";
    return false;
  }
  TextReader reader;
  int e = 0;
  if (reader.open(s.fs, "CDKEST.CFG", false, &e) != 0) {
    err << "CDKEST.CFG cannot be read\n";
    return false;
  }
  loadCdkestCfg(s.config, [&](std::string& line) { return reader.readLine(line); });
  return true;
}

// A CD number of the table, or 0.
int cdNumberOf(const std::string& text, const DoorConfig& config) {
  // Four digits at most keep atoi within range. "007" is CD 7, while "0", "-1" and "2x" give 0,
  // which callers take as no such CD.
  if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos) return 0;
  int n = std::atoi(text.c_str());
  return n >= 1 && n <= config.cdCount ? n : 0;
}

// Where drive letter's link leads (the link in either case), or empty.
std::string driveLinkTarget(const std::string& startDir, char letter) {
  for (char c : {static_cast<char>(letter | 0x20), static_cast<char>(letter & ~0x20)}) {
    std::string link = startDir + "/dosdevices/" + c + ":";
    // The first link there counts, as the door takes it.
    if (pathExists(link)) return canonicalPath(link);
  }
  return {};
}

// A titles file's text through the file layer; false when it cannot be read.
bool readTitlesFile(const DosFs& fs, const std::string& path, std::string* text) {
  constexpr std::int64_t kMostTitlesBytes = 1 << 20;
  // The path as the shell gave it (relative to where the tool runs), not as
  // a DOS path on drive C.
  const std::string real = canonicalPath(path);
  std::unique_ptr<ReadFile> file;
  if (real.empty() || fs.openRead(real, &file) != dos::kOk) return false;
  text->assign(static_cast<std::size_t>(std::min(file->size(), kMostTitlesBytes)), '\0');
  std::size_t got = 0;
  while (got < text->size()) {
    std::ptrdiff_t n = file->readAt(text->data() + got, text->size() - got, static_cast<std::int64_t>(got));
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  text->resize(got);
  return true;
}

// Gives the letter in the case it was written, or 0 for a path without a drive such as "\FILES",
// so callers must test for 0 before using it.
char driveOf(const std::string& cdPath) {
  if (cdPath.size() >= 2 && cdPath[1] == ':' &&
      ((cdPath[0] >= 'A' && cdPath[0] <= 'Z') || (cdPath[0] >= 'a' && cdPath[0] <= 'z')))
    return cdPath[0];
  return 0;
}

// "1 directory", "4 directories".
std::string counted(std::int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Decimal megabytes: 1,500,000 bytes give "1.5".
std::string megabytes(std::uint64_t bytes) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(bytes) / 1e6);
  return buf;
}

// Report lines on out; the progress bar on err when it is a terminal,
// erased before any line is written so the two never mix.
class BuildOutput final : public BuildListener {
 public:
  BuildOutput(std::ostream& out, std::ostream& err, bool bar, bool verbose)
      : out_(out), err_(err), bar_(bar), verbose_(verbose) {}
  // Ending the object's scope clears a bar still on the screen.
  ~BuildOutput() override { erase(); }

  void report(std::string_view line) override { say(line); }
  void listed(std::string_view line) override {
    if (verbose_) say(line);
  }
  // Only the bar shows the totals: without it (a script, a log) the disc is
  // not listed once more for them.
  bool wantsTotals() const override { return bar_; }
  void progress(const BuildCounts& c) override {
    if (!bar_) return;
    // Redrawn when a directory is done or a further 0.5% of the files.
    std::uint64_t step = c.files / 200 + 1;
    if (drawn_ && c.directoriesDone == lastDirs_ && c.filesDone < lastFiles_ + step && c.filesDone != c.files)
      return;
    lastDirs_ = c.directoriesDone;
    lastFiles_ = c.filesDone;
    constexpr int kWidth = 30;
    int filled = c.bytes > 0 ? static_cast<int>(kWidth * (static_cast<double>(c.bytesDone) / c.bytes))
                             : (c.files > 0 ? static_cast<int>(kWidth * c.filesDone / c.files) : 0);
    if (filled > kWidth) filled = kWidth;
    err_ << "\r[" << std::string(static_cast<std::size_t>(filled), '#')
         << std::string(static_cast<std::size_t>(kWidth - filled), '.') << "] dirs " << c.directoriesDone << "/"
         << c.directories << "  files " << c.filesDone << "/" << c.files << "  " << megabytes(c.bytesDone) << "/"
         << megabytes(c.bytes) << " MB\x1b[K" << std::flush;
    drawn_ = true;
  }
  void erase() {
    if (drawn_) err_ << "\r\x1b[K" << std::flush;
    drawn_ = false;
  }

 private:
  void say(std::string_view line) {
    erase();
    out_ << shown(line) << "\n";
  }
  std::ostream& out_;
  std::ostream& err_;
  bool bar_, verbose_;
  bool drawn_ = false;
  int lastDirs_ = -1;
  std::uint64_t lastFiles_ = 0;
};

struct BuildArgs {
  std::string number, discPath, titlesPath;
  bool force = false, verbose = false, colour = false;
};

// build's words; false with the usage said.
bool parseBuildArgs(const std::vector<std::string>& args, BuildArgs& a, std::ostream& err) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& w = args[i];
    if ((w == "--disc" || w == "--titles") && i + 1 < args.size()) {
      (w == "--disc" ? a.discPath : a.titlesPath) = args[++i];
    } else if (w == "--force") {
      a.force = true;
    } else if (w == "--verbose") {
      a.verbose = true;
    } else if (w == "--colour" || w == "--color") {
      a.colour = true;
    } else if (a.number.empty() && !w.empty() && w[0] != '-') {
      a.number = w;
    } else {
      err << "kestamor-catalog: unknown or incomplete argument \"" << w << "\"\n" << kUsage;
      return false;
    }
  }
  if (a.number.empty()) {
    err << kUsage;
    return false;
  }
  return true;
}

// The disc of CD cd: a directory tree (b.discRoot), or a disc image
// (*imagePath) read as the door reads it. An exit code when it cannot be
// had, else -1.
int locateDisc(const Settings& s, const BuildArgs& a, int cd, const CdEntry& entry, char drive, BuildSettings& b,
               std::string* imagePath, std::ostream& err) {
  if (!a.discPath.empty()) {
    std::string real = canonicalPath(a.discPath);
    if (real.empty()) {
      err << "kestamor-catalog: the disc " << a.discPath << " is not there\n";
      return kCatalogUsage;
    }
    (isRegularFile(real) ? *imagePath : b.discRoot) = real;
    return -1;
  }
  if (drive == 0) {
    err << "kestamor-catalog: the path of CD " << cd << " (\"" << entry.cdPath
        << "\") names no drive: give the disc with --disc PATH\n";
    return kCatalogUsage;
  }
  std::string target = driveLinkTarget(s.fs.startDir(), drive);
  if (!target.empty() && isRegularFile(target)) {
    *imagePath = target;
    return -1;
  }
  int rc = 0;
  b.discRoot = s.fs.driveRoot(drive, &rc);
  if (b.discRoot.empty()) {
    err << "kestamor-catalog: drive " << drive << ": has no disc (dosdevices/" << static_cast<char>(drive | 0x20)
        << ": is missing or leads nowhere)\n";
    return kCatalogUsage;
  }
  return -1;
}

// What a build did, after its report lines.
void printBuildSummary(const Settings& s, const BuildSettings& b, const BuildSummary& summary,
                       const std::string& descDos, std::ostream& out) {
  out << "CD " << b.cdNumber << " (" << b.discName << "): "
      << counted(summary.counts.directories, "directory", "directories") << ", "
      << counted(summary.listed, "file", "files") << " listed, " << summary.leftOut << " left out\n"
      << "descriptions: " << summary.fromArchive << " from archives, " << summary.fromFilesBbs
      << " from FILES.BBS, " << summary.fromDescriptIon << " from DESCRIPT.ION, " << summary.withoutDescription
      << " without";
  if (summary.pipesReplaced > 0) out << "; " << summary.pipesReplaced << " with \"|\" written as \"!\"";
  if (summary.descriptionsCut > 0)
    out << "; " << summary.descriptionsCut << " cut to " << b.maxDescriptionLines << " lines";
  out << "\nwritten " << descDos;
  if (summary.replaced) out << " (the old catalogue kept as " << descDos << ".OLD)";
  if (summary.mapWritten)
    out << "; the disc is served under numbered names through " << b.mapFile.substr(s.fs.startDir().size() + 1);
  out << "\n";
}

// The CD the build is for: one CDKEST.CFG lists, with the description
// directories under the home directory (line 12 is 1). 0, said on err,
// otherwise.
int cdToBuild(const BuildArgs& a, const DoorConfig& config, std::ostream& err) {
  int cd = cdNumberOf(a.number, config);
  if (cd == 0) {
    err << "kestamor-catalog: there is no CD " << a.number << " in CDKEST.CFG (it lists " << config.cdCount << ")\n";
    return 0;
  }
  if (config.descMode == 0) {
    err << "kestamor-catalog: CDKEST.CFG line 12 is 0, so each CD carries its own description directories;\n"
           "build writes DESC" << cd << " under the home directory, which the door reads when line 12 is 1\n";
    return 0;
  }
  return cd;
}

// The titles file the sysop named, into the build's settings; false, said on
// err, when it cannot be read.
bool readTitles(const DosFs& fs, const std::string& path, BuildSettings& b, std::ostream& err) {
  std::string text;
  if (!readTitlesFile(fs, path, &text)) {
    err << "kestamor-catalog: the titles file " << path << " cannot be read\n";
    return false;
  }
  b.titles = parseTitles(text);
  return true;
}

int build(const std::vector<std::string>& args, const std::string& startDir, std::ostream& out, std::ostream& err,
          bool errIsTerminal, const std::function<bool()>& stop) {
  BuildArgs a;
  if (!parseBuildArgs(args, a, err)) return kCatalogUsage;
  Settings s(startDir);
  // What the file layer finds wrong (an image it cannot serve) is said.
  s.fs.setProblemLog([&err](const std::string& line) { err << "kestamor-catalog: " << shown(line) << "\n"; });
  if (!loadSettings(s, err)) return kCatalogUsage;
  const int cd = cdToBuild(a, s.config, err);
  if (cd == 0) return kCatalogUsage;
  CdEntry entry = cdEntryFor(s.config, cd);
  char drive = driveOf(entry.cdPath);

  BuildSettings b;
  b.cdNumber = cd;
  b.force = a.force;
  b.colour = a.colour;
  b.discName = entry.cdPath.empty() ? "\\" : entry.cdPath;
  const std::string descDos = descDirFor(s.config.homeDir, cd);
  int rc = 0;
  b.descDir = s.fs.resolve(descDos, &rc);
  if (b.descDir.empty()) {
    err << "kestamor-catalog: the home directory " << s.config.homeDir << " (CDKEST.CFG line 5) is not there\n";
    return kCatalogUsage;
  }
  std::string imagePath;
  if (int exit = locateDisc(s, a, cd, entry, drive, b, &imagePath, err); exit >= 0) return exit;
  std::unique_ptr<ImageDisc> image;
  if (!imagePath.empty()) {
    std::string why;
    image = ImageDisc::open(imagePath, &why);
    if (!image) {
      err << "kestamor-catalog: the disc image " << imagePath << " " << why << ": nothing was written\n";
      return kCatalogProblems;
    }
    b.disc = image.get();
  }
  if (drive != 0) b.mapFile = driveMapFile(s.fs.startDir(), drive);
  if (!a.titlesPath.empty() && !readTitles(s.fs, a.titlesPath, b, err)) return kCatalogUsage;

  b.stopRequested = stop;
  BuildSummary summary;
  std::string error;
  bool ok;
  {
    BuildOutput output(out, err, errIsTerminal, a.verbose);
    ok = buildCatalogue(b, output, summary, &error);
  }
  if (!ok) {
    err << "kestamor-catalog: " << shown(error) << "\n";
    return kCatalogProblems;
  }
  printBuildSummary(s, b, summary, descDos, out);
  updateIndexAfterBuild(s.fs, s.config, cd, out, err);
  return kCatalogOk;
}

class CheckOutput final : public CheckListener {
 public:
  explicit CheckOutput(std::ostream& out) : out_(out) {}
  void problem(std::string_view line) override { out_ << shown(line) << "\n"; }
  void note(std::string_view line) override { out_ << shown(line) << "\n"; }

 private:
  std::ostream& out_;
};

int check(const std::vector<std::string>& args, const std::string& startDir, std::ostream& out, std::ostream& err) {
  Settings s(startDir);
  // Why a disc image cannot be read comes before the problems it causes.
  s.fs.setProblemLog([&out](const std::string& line) { out << shown(line) << "\n"; });
  if (!loadSettings(s, err)) return kCatalogUsage;
  std::vector<int> cds;
  bool strict = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--strict") {
      strict = true;
      continue;
    }
    int cd = cdNumberOf(args[i], s.config);
    if (cd == 0) {
      err << "kestamor-catalog: there is no CD " << args[i] << " in CDKEST.CFG (it lists " << s.config.cdCount
          << ")\n";
      return kCatalogUsage;
    }
    cds.push_back(cd);
  }
  if (cds.empty())
    for (int cd = 1; cd <= s.config.cdCount; ++cd) cds.push_back(cd);
  CheckOutput output(out);
  CheckSummary summary;
  for (int cd : cds) checkCatalogue(s.fs, s.config, cd, output, summary, strict);
  out << (summary.problems == 0   ? std::string("no problems")
          : summary.problems == 1 ? std::string("1 problem")
                                  : std::to_string(summary.problems) + " problems")
      << " in " << cds.size() << (cds.size() == 1 ? " CD" : " CDs") << " (" << summary.lists << " file lists, "
      << summary.files << " files";
  if (summary.leftOut > 0)
    out << "; " << summary.leftOut << " left out by the catalogue's rules, counted with --strict";
  out << ")\n";
  return summary.problems == 0 ? kCatalogOk : kCatalogProblems;
}

}  // namespace

int runCatalogCommand(const std::vector<std::string>& args, const std::string& startDir, std::ostream& out,
                      std::ostream& err, bool errIsTerminal, std::function<bool()> stop) {
  if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    (args.empty() ? err : out) << kUsage;
    return args.empty() ? kCatalogUsage : kCatalogOk;
  }
  if (args[0] == "build") return build(args, startDir, out, err, errIsTerminal, stop);
  if (args[0] == "check") return check(args, startDir, out, err);
  if (args[0] == "index") {
    Settings s(startDir);
    if (!loadSettings(s, err)) return kCatalogUsage;
    return runIndexCommand(args, s.fs, s.config, out, err);
  }
  err << "kestamor-catalog: unknown command \"" << args[0] << "\"\n" << kUsage;
  return kCatalogUsage;
}

}  // namespace kestamor
