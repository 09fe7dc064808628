// kestamor-catalog build, on a small disc with every kind of source and
// oddity, read back by the door's own file pages.
#include "catalog/catalogue_build.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <map>

#include "catalog/file_list_write.h"
#include "catalogue_fixture.h"
#include "scenario/e2e_caller.h"
#include "platform/fs/dos_fs.h"
#include "platform/fs/drive_map.h"
#include "support/env_setting.h"
#include "support/processes.h"
#include "support/legacy_lzh.h"
#include "support/legacy_zip.h"
#include "screens/file_pages.h"

namespace kestamor {
namespace {

namespace fs = std::filesystem;
using test::CatalogueLibrary;
using test::cdLine;

const std::string kLongText =
    "A maze of twisty little passages, all alike, with a lamp, a sword, a troll under a bridge and a dragon "
    "asleep on a heap of gold.";

// A numbered disc on E: with FILES.BBS, DESCRIPT.ION, archives with and
// without FILE_ID.DIZ, long and odd descriptions, names the door cannot
// serve, an empty directory and one inside a numbered directory.
struct BuiltDisc : CatalogueLibrary {
  BuiltDisc() {
    addCd(1, cdLine("Fixture disc", '0', "0"), false);
    writeConfig();
    discFile("001A/FILES.BBS",
             "=== Arcade games ===\r\n"
             "PONG.ZIP     Loses to the archive's own text\r\n"
             "BAD.ZIP      Damaged archive, described here\r\n"
             "NOTES.TXT    " + kLongText + "\r\n"
             "ODD.TXT      This | that\r\n"
             "CTRL.TXT     \x1b[1;31mRed\x1b[0m alert\x07 and \xB1\xB2 blocks\r\n");
    discFile("001A/DESCRIPT.ION", "lower.txt From DESCRIPT.ION\r\nODD.TXT FILES.BBS wins\r\n");
    discZip("001A/PONG.ZIP", {{"PONG.EXE", std::string(3000, 'p')}, {"FILE_ID.DIZ", "PONG v1.0\r\n The first video game\r\n"}});
    discZip("001A/DESC.ZIP", {{"desc.sdi", "Described by DESC.SDI"}, {"X.TXT", "x"}});
    discZip("001A/EMPTYDIZ.ZIP", {{"FILE_ID.DIZ", "\r\n  \r\n"}, {"X.TXT", "x"}});
    discFile("001A/BAD.ZIP", "this is no archive");
    discFile("001A/TOOLS.LZH", test::lzhArchive({{"T.EXE", "tool"}, {"file_id.diz", "Tools packed with LHA"}}));
    discFile("001A/NOTES.TXT", "notes");
    discFile("001A/ODD.TXT", "odd");
    discFile("001A/CTRL.TXT", "ctrl");
    discFile("001A/lower.txt", "lower case");
    discFile("001A/NODESC.DAT", std::string(1234, 'n'), 1767139200);
    discFile("001A/Long File Name.txt", "not 8.3");
    discFile("001A/TOOLONGNAME.TXT", "not 8.3");
    discFile("002A/GO.DOC", "go");
    fs::create_directories(dir.path() / "cd/003A");
    discFile("004A/SUB/HIDDEN.TXT", "inside");
    discFile("004A/TOP.TXT", "top");
    discFile("README.TXT", "at the root, where the door never looks");
    dir.write("titles.txt", "2 Board games\n1 Not used: the disc names it\n9 No such directory\n");
  }
  // The door's file page of directory d, as the local screen shows it.
  std::vector<std::string> pageRows(const std::string& d) {
    door->browse.cdNumber = 1;
    door->browse.descDir = "C:\\HOME\\DESC1";
    door->browse.offLine = false;
    script.localKeys("M");
    EXPECT_EQ(openDirectory(*door, d), Entry::loadDirectoryList);
    std::vector<std::string> rows;
    for (int r = 1; r <= 22; ++r) {
      std::string text = row(r);
      while (!text.empty() && text.back() == ' ') text.pop_back();
      if (!text.empty()) rows.push_back(text);
    }
    return rows;
  }
};

// A page row as the door draws a file line.
std::string shownFile(char letter, const std::string& name, std::uint64_t size, std::int64_t mtime,
                      const std::string& description) {
  std::string n = name;
  n.resize(12, ' ');
  std::string s = std::to_string(size);
  s.insert(0, 8 - s.size(), ' ');
  std::string r = std::string(1, letter) + " " + n + " " + s + " " + listDate(mtime) + " " + description;
  while (!r.empty() && r.back() == ' ') r.pop_back();
  return r;
}
std::string shownMore(const std::string& text) { return std::string(33, ' ') + text; }

TEST(CatalogueBuildTest, TheDoorShowsEveryFileWithLetterSizeDateAndDescription) {
  BuiltDisc disc;
  ASSERT_EQ(disc.run({"build", "1", "--titles", disc.dir.str() + "/titles.txt"}), 0) << disc.err;
  const std::int64_t t = 794188800;
  std::vector<std::string> expected = {
      shownFile('A', "BAD.ZIP", 18, t, "Damaged archive, described here"),
      shownFile('B', "CTRL.TXT", 4, t, "Red alert and \xB1\xB2 blocks"),
      shownFile('C', "DESC.ZIP", fs::file_size(disc.dir.path() / "cd/001A/DESC.ZIP"), t, "Described by DESC.SDI"),
      shownFile('D', "EMPTYDIZ.ZIP", fs::file_size(disc.dir.path() / "cd/001A/EMPTYDIZ.ZIP"), t, ""),
      shownFile('E', "LOWER.TXT", 10, t, "From DESCRIPT.ION"),
      shownFile('F', "NODESC.DAT", 1234, 1767139200, ""),
      shownFile('G', "NOTES.TXT", 5, t, "A maze of twisty little passages, all alike,"),
      shownMore("with a lamp, a sword, a troll under a bridge"),
      shownMore("and a dragon asleep on a heap of gold."),
      shownFile('H', "ODD.TXT", 3, t, "This ! that"),
      shownFile('I', "PONG.ZIP", fs::file_size(disc.dir.path() / "cd/001A/PONG.ZIP"), t,
                "PONG v1.0 The first video game"),
      shownFile('J', "TOOLS.LZH", fs::file_size(disc.dir.path() / "cd/001A/TOOLS.LZH"), t, "Tools packed with LHA"),
  };
  std::vector<std::string> rows = disc.pageRows("1");
  EXPECT_EQ(rows, expected);
  EXPECT_EQ(disc.door->page.fileCount, 10);

  // The report names what was left out and why, and what was changed.
  for (const char* line : {"left out: E:\\001A\\Long File Name.txt: not an 8.3 name",
                           "left out: E:\\001A\\TOOLONGNAME.TXT: not an 8.3 name",
                           "left out: E:\\004A\\SUB\\: a directory inside a numbered directory",
                           "left out: E:\\README.TXT: outside the numbered directories",
                           "E:\\001A\\ODD.TXT: \"|\" in its description written as \"!\""})
    EXPECT_NE(disc.out.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << disc.out;
  EXPECT_NE(disc.out.find("4 directories, 12 files listed, 4 left out"), std::string::npos) << disc.out;
  EXPECT_NE(disc.out.find("3 from archives, 4 from FILES.BBS, 1 from DESCRIPT.ION, 4 without; 1 with \"|\""),
            std::string::npos)
      << disc.out;

  // Titles: the disc's heading, the sysop's file, the directory's name.
  EXPECT_EQ(disc.desc("DIR"), " 1 Arcade games\r\n 2 Board games\r\n 3 003A\r\n 4 004A\r\n");
  EXPECT_EQ(disc.desc("DIR3"), "");
  EXPECT_FALSE(disc.dir.exists("HOME/DESC1/DISK.CLR"));
  EXPECT_FALSE(disc.dir.exists("dosdevices/e:.map"));  // a numbered disc needs no map

  std::vector<std::string> two = disc.pageRows("2");
  EXPECT_EQ(two.front(), shownFile('A', "GO.DOC", 2, t, ""));
}

TEST(CatalogueBuildTest, TheSummaryCountsInTheSingularForOne) {
  CatalogueLibrary lib;
  lib.addCd(1, cdLine("One file", '0', "0"), false);
  lib.writeConfig();
  lib.discFile("001A/GO.DOC", "go");
  ASSERT_EQ(lib.run({"build", "1"}), 0) << lib.err;
  EXPECT_NE(lib.out.find("): 1 directory, 1 file listed, 0 left out\n"), std::string::npos) << lib.out;
}

TEST(CatalogueBuildTest, AnExistingCatalogueIsReplacedOnlyWhenForcedAndKept) {
  BuiltDisc disc;
  disc.writeDesc(1, "DIR", "hand-made list\r\n");
  disc.writeDesc(1, "DIR1", "hand-made files\r\n");
  EXPECT_EQ(disc.run({"build", "1"}), 1);
  EXPECT_NE(disc.err.find("already holds a catalogue: --force replaces it"), std::string::npos) << disc.err;
  EXPECT_EQ(disc.desc("DIR"), "hand-made list\r\n");

  ASSERT_EQ(disc.run({"build", "1", "--force", "--colour"}), 0) << disc.err;
  EXPECT_NE(disc.desc("DIR1").find("PONG.ZIP"), std::string::npos);
  EXPECT_EQ(disc.desc("DISK.CLR").size(), 4 * 128u);
  EXPECT_EQ(disc.dir.read("HOME/DESC1.OLD/DIR"), "hand-made list\r\n");
  EXPECT_EQ(disc.dir.read("HOME/DESC1.OLD/DIR1"), "hand-made files\r\n");
  EXPECT_NE(disc.out.find("the old catalogue kept as C:\\HOME\\DESC1.OLD"), std::string::npos) << disc.out;

  // The next build keeps the catalogue it replaces, not the older one.
  ASSERT_EQ(disc.run({"build", "1", "--force"}), 0) << disc.err;
  EXPECT_NE(disc.dir.read("HOME/DESC1.OLD/DIR1").find("PONG.ZIP"), std::string::npos);
  EXPECT_TRUE(disc.dir.exists("HOME/DESC1.OLD/DISK.CLR"));
  EXPECT_FALSE(disc.dir.exists("HOME/DESC1/DISK.CLR"));
}

// A build stopped at any point (here by the listener, as a kill would stop
// it) leaves the old catalogue as it was; the next build clears what the
// stopped one left behind.
TEST(CatalogueBuildTest, AnInterruptedBuildLeavesTheOldCatalogueWhole) {
  struct Stop {};
  struct StoppingListener : BuildListener {
    std::uint64_t at;
    explicit StoppingListener(std::uint64_t n) : at(n) {}
    void report(std::string_view) override {}
    void listed(std::string_view) override {}
    void progress(const BuildCounts& c) override {
      if (c.filesDone >= at) throw Stop{};
    }
  };
  for (std::uint64_t at : {1u, 5u, 13u}) {
    BuiltDisc disc;
    disc.writeDesc(1, "DIR", "old list\r\n");
    disc.writeDesc(1, "DIR1", "old files\r\n");
    BuildSettings s;
    s.cdNumber = 1;
    s.discRoot = disc.dir.str() + "/cd";
    s.discName = "E:\\";
    s.descDir = disc.dir.str() + "/HOME/DESC1";
    s.mapFile = disc.dir.str() + "/dosdevices/e:.map";
    s.force = true;
    StoppingListener stopping(at);
    BuildSummary summary;
    EXPECT_THROW(buildCatalogue(s, stopping, summary, nullptr), Stop) << at;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(disc.dir.path() / "HOME/DESC1")) names.push_back(e.path().filename());
    EXPECT_EQ(names.size(), 2u) << at;
    EXPECT_EQ(disc.desc("DIR"), "old list\r\n") << at;
    EXPECT_EQ(disc.desc("DIR1"), "old files\r\n") << at;

    ASSERT_EQ(disc.run({"build", "1", "--force"}), 0) << disc.err;
    std::vector<std::string> home;
    for (const auto& e : fs::directory_iterator(disc.dir.path() / "HOME")) home.push_back(e.path().filename());
    std::sort(home.begin(), home.end());
    EXPECT_EQ(home, (std::vector<std::string>{"DESC1", "DESC1.OLD"})) << at;
  }
}

// A build a signal stops (SIGINT, SIGTERM: the tool's stop) removes its
// unfinished folder itself: nothing but the old catalogue is left in HOME.
TEST(CatalogueBuildTest, ABuildStoppedByASignalLeavesNothingBehind) {
  for (std::uint64_t at : {1u, 13u}) {
    BuiltDisc disc;
    disc.writeDesc(1, "DIR", "old list\r\n");
    disc.writeDesc(1, "DIR1", "old files\r\n");
    std::uint64_t asked = 0;
    std::ostringstream out, err;
    int rc = runCatalogCommand({"build", "1", "--force"}, disc.dir.str(), out, err, false, [&] { return ++asked >= at; });
    EXPECT_EQ(rc, kCatalogProblems) << at;
    EXPECT_EQ(err.str(), "kestamor-catalog: stopped by a signal: nothing was changed\n") << at;
    std::vector<std::string> home;
    for (const auto& e : fs::directory_iterator(disc.dir.path() / "HOME")) home.push_back(e.path().filename());
    EXPECT_EQ(home, std::vector<std::string>{"DESC1"}) << at;
    EXPECT_EQ(disc.desc("DIR"), "old list\r\n") << at;
    EXPECT_EQ(disc.desc("DIR1"), "old files\r\n") << at;
  }
}

// The real program, SIGINT in the middle of a build: it is held there by a
// full pipe on its report (nobody reads past the first line), so the signal
// comes while the new catalogue is half written.
TEST(CatalogueBuildTest, TheProgramStoppedBySigintRemovesItsUnfinishedCatalogue) {
  for (int sig : {SIGINT, SIGTERM}) {
    CatalogueLibrary lib;
    lib.addCd(1, cdLine("Many files", '0', "0"), false);
    lib.writeConfig();
    for (int i = 0; i < 3000; ++i) lib.discFile("001A/F" + std::to_string(i) + ".TXT", "x");
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const std::string errFile = lib.dir.str() + "/stderr.txt";
    pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      int e = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(e, 2);
      if (::chdir(lib.dir.str().c_str()) != 0) ::_exit(126);
      ::execl(KESTAMOR_CATALOG_BINARY, "kestamor-catalog", "build", "1", "--verbose", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    // The marker: the first file listed.
    std::string seen;
    char buf[256];
    while (seen.find(" -> ") == std::string::npos) {
      ssize_t n = ::read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      seen.append(buf, static_cast<std::size_t>(n));
    }
    ASSERT_NE(seen.find(" -> "), std::string::npos) << seen;
    ASSERT_EQ(::kill(pid, sig), 0);
    int status = 0;
    EXPECT_TRUE(test::waitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 60)) << sig;
    ::close(out[0]);
    EXPECT_TRUE(WIFEXITED(status)) << sig;
    EXPECT_EQ(WEXITSTATUS(status), kCatalogProblems) << sig;
    EXPECT_NE(lib.dir.read("stderr.txt").find("kestamor-catalog: stopped by a signal: nothing was changed\n"),
              std::string::npos)
        << lib.dir.read("stderr.txt");
    std::vector<std::string> home;
    for (const auto& e : fs::directory_iterator(lib.dir.path() / "HOME")) home.push_back(e.path().filename());
    EXPECT_EQ(home, std::vector<std::string>{}) << sig;
  }
}

TEST(CatalogueBuildTest, ClearErrorsForWhatCannotBeBuilt) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int rc;
    const char* message;
  };
  const Case cases[] = {
      {"no command", {}, 2, "usage: kestamor-catalog build N"},
      {"unknown command", {"make"}, 2, "unknown command \"make\""},
      {"no number", {"build"}, 2, "usage:"},
      {"no such CD", {"build", "7"}, 2, "there is no CD 7 in CDKEST.CFG (it lists 3)"},
      {"not a number", {"build", "x1"}, 2, "there is no CD x1"},
      {"unknown option", {"build", "1", "--fast"}, 2, "unknown or incomplete argument \"--fast\""},
      {"option without its value", {"build", "1", "--disc"}, 2, "unknown or incomplete argument \"--disc\""},
      {"missing disc", {"build", "1", "--disc", "/nonexistent/disc"}, 2, "the disc /nonexistent/disc is not there"},
      {"missing titles", {"build", "1", "--titles", "/nonexistent/t"}, 2, "titles file /nonexistent/t cannot be read"},
      {"drive without a disc", {"build", "2"}, 2, "drive F: has no disc"},
      {"path without a drive", {"build", "3"}, 2, "names no drive: give the disc with --disc PATH"},
      {"check of no such CD", {"check", "9"}, 2, "there is no CD 9"},
  };
  BuiltDisc disc;
  disc.addCd(2, cdLine("Not mounted", '0', "0", "F:\\"), false);
  disc.addCd(3, cdLine("No drive", '0', "0", "CD"), false);
  disc.writeConfig();
  for (const Case& c : cases) {
    EXPECT_EQ(disc.run(c.args), c.rc) << c.what;
    EXPECT_NE(disc.err.find(c.message), std::string::npos) << c.what << ": " << disc.err;
  }
  fs::remove(disc.dir.path() / "CDKEST.CFG");
  EXPECT_EQ(disc.run({"build", "1"}), 2);
  EXPECT_NE(disc.err.find("File CDKEST.CFG is missing"), std::string::npos) << disc.err;
  disc.writeConfig("0");
  EXPECT_EQ(disc.run({"build", "1"}), 2);
  EXPECT_NE(disc.err.find("line 12 is 0"), std::string::npos) << disc.err;
  EXPECT_FALSE(disc.dir.exists("HOME/DESC1"));
}

// A disc in its own layout is numbered directory by directory, and the map
// beside its drive link serves it to the door under those numbers.
TEST(CatalogueBuildTest, ADiscInAnotherLayoutIsServedThroughTheDriveMap) {
  CatalogueLibrary lib;
  lib.addCd(1, cdLine("Topics", '0', "0"), false);
  lib.writeConfig();
  lib.discFile("README.TXT", "root file");
  lib.discFile("GAMES/FILES.BBS", "Games of all kinds\r\n");  // no files of its own
  lib.discZip("GAMES/ARCADE/PONG.ZIP", {{"FILE_ID.DIZ", "Pong"}});
  lib.discFile("GAMES/ARCADE/FILES.BBS", "--- Arcade classics ---\r\n");
  lib.discFile("GAMES/BOARD/CHESS.DOC", "chess");
  fs::create_directories(lib.dir.path() / "cd/EMPTY");
  lib.discFile("UTILS/DISK/FIX.EXE", "fix");
  lib.discFile("DIRS.TXT", "UTILS\\DISK Disk tools\r\nGAMES\\BOARD Board games\r\nNOWHERE Nothing\r\n");
  ASSERT_EQ(lib.run({"build", "1", "--verbose"}), 0) << lib.err;
  EXPECT_NE(lib.out.find("E:\\README.TXT -> README.TXT (no description)\n"), std::string::npos) << lib.out;
  EXPECT_NE(lib.out.find("\nE:\\GAMES\\ARCADE\\PONG.ZIP -> PONG.ZIP (archive)\n"), std::string::npos) << lib.out;
  EXPECT_EQ(lib.dir.read("dosdevices/e:.map").substr(lib.dir.read("dosdevices/e:.map").find('\n') + 1),
            "001A \\\n002A GAMES\\ARCADE\n003A GAMES\\BOARD\n004A UTILS\\DISK\n");
  EXPECT_EQ(lib.desc("DIR"), " 1 Root directory\r\n 2 Arcade classics\r\n 3 Board games\r\n 4 Disk tools\r\n");
  EXPECT_NE(lib.out.find("served under numbered names through dosdevices/e:.map"), std::string::npos) << lib.out;

  // The door opens E:\002A and finds the archive of GAMES\ARCADE.
  std::vector<std::string> rows;
  lib.door->browse.cdNumber = 1;
  lib.door->browse.descDir = "C:\\HOME\\DESC1";
  lib.script.localKeys("M");
  EXPECT_EQ(openDirectory(*lib.door, "2"), Entry::loadDirectoryList);
  EXPECT_EQ(lib.row(1).substr(0, 14), "A PONG.ZIP    ");
  EXPECT_EQ(lib.door->fs.resolve(cdDirectoryPath("E:\\", "2") + "\\" + lib.door->page.fileNames[1]),
            lib.dir.str() + "/cd/GAMES/ARCADE/PONG.ZIP");
  EXPECT_TRUE(lib.door->fs.fileExists("E:\\004A\\FIX.EXE"));

  // Built again as a numbered disc, the map goes: it would mislead the door.
  fs::remove_all(lib.dir.path() / "cd");
  lib.discFile("001A/A.TXT", "a");
  ASSERT_EQ(lib.run({"build", "1", "--force"}), 0) << lib.err;
  EXPECT_FALSE(lib.dir.exists("dosdevices/e:.map"));
  EXPECT_TRUE(lib.door->fs.fileExists("E:\\001A\\A.TXT"));
}

// On a terminal the bar runs on standard error and is gone before each
// report line and at the end; elsewhere nothing but the reports is written.
TEST(CatalogueBuildTest, TheProgressBarOnlyOnATerminalAndNeverAmongTheReports) {
  BuiltDisc disc;
  ASSERT_EQ(disc.run({"build", "1"}, true), 0) << disc.err;
  EXPECT_EQ(disc.err.substr(0, 3), "\r[.");
  EXPECT_NE(disc.err.find("] dirs 4/4  files 14/14  "), std::string::npos) << test::printable(disc.err);
  EXPECT_EQ(disc.err.substr(disc.err.size() - 4), "\r\x1b[K");
  EXPECT_EQ(disc.out.find('\r'), std::string::npos);
  EXPECT_EQ(disc.out.find('\x1b'), std::string::npos);

  BuiltDisc quiet;
  ASSERT_EQ(quiet.run({"build", "1", "--verbose"}), 0);
  EXPECT_EQ(quiet.err, "");
  EXPECT_NE(quiet.out.find("E:\\001A\\PONG.ZIP -> PONG.ZIP (archive)\n"), std::string::npos) << quiet.out;
  EXPECT_NE(quiet.out.find("E:\\001A\\lower.txt -> LOWER.TXT (DESCRIPT.ION)\n"), std::string::npos);
  EXPECT_NE(quiet.out.find("E:\\001A\\NOTES.TXT -> NOTES.TXT (FILES.BBS)\n"), std::string::npos);
  EXPECT_NE(quiet.out.find("E:\\002A\\GO.DOC -> GO.DOC (no description)\n"), std::string::npos);
}

// Every file of a description directory, by name.
std::map<std::string, std::string> catalogueFiles(const fs::path& descDir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(descDir))
    files[e.path().filename().string()] = test::readWholeFileForCheck(e.path());
  return files;
}

// The report without its last line (where the catalogue was written).
std::string reportLines(const std::string& out) {
  std::size_t last = out.rfind('\n', out.size() >= 2 ? out.size() - 2 : 0);
  return last == std::string::npos ? out : out.substr(0, last + 1);
}

// The fixture disc as a disc image (long names kept by Rock Ridge or
// Joliet): built from the image drive, and from the image given with
// --disc, its catalogue is the tree's, byte for byte, with the same report.
TEST(CatalogueBuildTest, AnImageDriveGivesTheCatalogueOfItsTree) {
  // The reader's scratch folders go here, to be seen gone at the end.
  test::TempDir scratch;
  test::EnvSetting tmpdir("TMPDIR", scratch.str());
  for (test::IsoKind kind : {test::IsoKind::rockRidge, test::IsoKind::joliet, test::IsoKind::level3}) {
    SCOPED_TRACE(static_cast<int>(kind));
    BuiltDisc disc;
    const std::string titles = disc.dir.str() + "/titles.txt";
    ASSERT_EQ(disc.run({"build", "1", "--titles", titles, "--colour"}), 0) << disc.err;
    const std::map<std::string, std::string> tree = catalogueFiles(disc.dir.path() / "HOME/DESC1");
    const std::string treeReport = reportLines(disc.out);

    fs::path iso = disc.imageDrive(kind);
    ASSERT_EQ(disc.run({"build", "1", "--titles", titles, "--colour", "--force"}), 0) << disc.err;
    EXPECT_EQ(catalogueFiles(disc.dir.path() / "HOME/DESC1"), tree);
    EXPECT_EQ(reportLines(disc.out), treeReport);
    EXPECT_EQ(disc.err, "");

    // --disc IMAGE, with the drive link gone.
    fs::remove(disc.dir.path() / "dosdevices/e:");
    ASSERT_EQ(disc.run({"build", "1", "--disc", iso.string(), "--titles", titles, "--colour", "--force"}), 0)
        << disc.err;
    EXPECT_EQ(catalogueFiles(disc.dir.path() / "HOME/DESC1"), tree);
    EXPECT_EQ(reportLines(disc.out), treeReport);
  }
  // Nothing is left of the reader's own start directories.
  EXPECT_TRUE(fs::is_empty(scratch.path()));
}

// An archive whose FILE_ID.DIZ needs the external decoder (imploded, as
// PKZIP 1.x wrote it) is described from the image as from the tree, and
// nothing of it is left in the scratch folder.
TEST(CatalogueBuildTest, AnOldArchiveOnAnImageIsDescribedAsOnTheTree) {
  test::TempDir scratch;
  test::EnvSetting tmpdir("TMPDIR", scratch.str());
  CatalogueLibrary lib;
  lib.addCd(1, cdLine("Old archives", '0', "0"), false);
  lib.writeConfig();
  lib.discFile("001A/OLD.ZIP", test::legacyZip({{"FILE_ID.DIZ", "Imploded in 1991\r\n", test::ZipMethod::implode},
                                                {"OLD.EXE", std::string(300, 'o'), test::ZipMethod::shrink}}));
  ASSERT_EQ(lib.run({"build", "1"}), 0) << lib.err;
  const std::string onTree = lib.desc("DIR1");
  EXPECT_NE(onTree.find("OLD.ZIP"), std::string::npos);
  EXPECT_NE(onTree.find("  Imploded in 1991\r\n"), std::string::npos) << onTree;
  lib.imageDrive(test::IsoKind::level3);
  ASSERT_EQ(lib.run({"build", "1", "--force"}), 0) << lib.err;
  EXPECT_EQ(lib.desc("DIR1"), onTree);
  std::vector<std::string> left;  // the library's own folder is there too
  for (const auto& e : fs::directory_iterator(scratch.path()))
    if (e.path() != lib.dir.path()) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{});
}

// An image that cannot be read stops the build with the reason, before
// anything is written; one file of it that cannot be read is left out.
TEST(CatalogueBuildTest, ADamagedImageIsReportedAndNothingIsWritten) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> damage;
    const char* why;
  };
  const Case cases[] = {
      {"truncated", [](const fs::path& iso) { fs::resize_file(iso, fs::file_size(iso) / 2); }, "is truncated"},
      {"empty", [](const fs::path& iso) { fs::resize_file(iso, 0); }, "is empty"},
      {"not an image",
       [](const fs::path& iso) {
         std::ofstream(iso, std::ios::trunc) << std::string(100000, 'x');
       },
       "is not a disc image"},
  };
  for (const Case& c : cases) {
    BuiltDisc disc;
    fs::path iso = disc.imageDrive();
    c.damage(iso);
    EXPECT_EQ(disc.run({"build", "1"}), 1) << c.what;
    EXPECT_NE(disc.err.find("kestamor-catalog: the disc image " + fs::canonical(iso).string() + " " + c.why),
              std::string::npos)
        << c.what << ": " << disc.err;
    EXPECT_NE(disc.err.find(": nothing was written\n"), std::string::npos) << c.what << ": " << disc.err;
    EXPECT_EQ(disc.out, "") << c.what;
    std::vector<std::string> home;
    for (const auto& e : fs::directory_iterator(disc.dir.path() / "HOME")) home.push_back(e.path().filename());
    EXPECT_EQ(home, std::vector<std::string>{}) << c.what;
    EXPECT_FALSE(disc.dir.exists("dosdevices/e:.map")) << c.what;
    // So is the same image given with --disc.
    EXPECT_EQ(disc.run({"build", "1", "--disc", iso.string()}), 1) << c.what;
    EXPECT_NE(disc.err.find("the disc image " + fs::canonical(iso).string() + " " + c.why), std::string::npos)
        << c.what << ": " << disc.err;
  }

  // NOTES.TXT's extent (both byte orders) points past the end of the image:
  // the record holds its name 33 bytes in, the extent 2 bytes in.
  BuiltDisc disc;
  fs::path iso = disc.imageDrive(test::IsoKind::rockRidge);
  long long name = test::findInFile(iso, "NOTES.TXT;1");
  ASSERT_GT(name, 33);
  test::patchFile(iso, name - 33 + 2, std::string("\xf0\xff\xff\x7f\x7f\xff\xff\xf0", 8));
  ASSERT_EQ(disc.run({"build", "1"}), 0) << disc.err;
  EXPECT_NE(disc.out.find("left out: E:\\001A\\NOTES.TXT: lies past the end of the disc image\n"), std::string::npos)
      << disc.out;
  EXPECT_EQ(disc.desc("DIR1").find("NOTES.TXT"), std::string::npos);
  EXPECT_NE(disc.desc("DIR1").find("PONG.ZIP"), std::string::npos);
}

// The map serves an image drive as it serves a directory drive; and a map
// left from the disc that was there before does not change what is read.
TEST(CatalogueBuildTest, AnImageInAnotherLayoutIsServedThroughTheDriveMap) {
  CatalogueLibrary lib;
  lib.addCd(1, cdLine("Topics", '0', "0"), false);
  lib.writeConfig();
  lib.discZip("GAMES/ARCADE/PONG.ZIP", {{"FILE_ID.DIZ", "Pong"}});
  lib.discFile("GAMES/BOARD/CHESS.DOC", "chess");
  lib.discFile("UTILS/DISK/FIX.EXE", "fix");
  lib.imageDrive();
  ASSERT_EQ(lib.run({"build", "1"}), 0) << lib.err;
  std::string map = lib.dir.read("dosdevices/e:.map");
  EXPECT_EQ(map.substr(map.find('\n') + 1), "001A GAMES\\ARCADE\n002A GAMES\\BOARD\n003A UTILS\\DISK\n");
  EXPECT_NE(lib.desc("DIR1").find("PONG.ZIP"), std::string::npos);

  // The door opens E:\001A on the image and finds the archive of GAMES\ARCADE.
  lib.door->browse.cdNumber = 1;
  lib.door->browse.descDir = "C:\\HOME\\DESC1";
  lib.script.localKeys("M");
  EXPECT_EQ(openDirectory(*lib.door, "1"), Entry::loadDirectoryList);
  EXPECT_EQ(lib.row(1).substr(0, 14), "A PONG.ZIP    ");
  EXPECT_EQ(lib.row(1).substr(33, 5), "Pong ");
  std::unique_ptr<ReadFile> file;
  ASSERT_EQ(lib.door->fs.openRead("E:\\001A\\PONG.ZIP", &file), dos::kOk);
  EXPECT_EQ(file->size(), static_cast<std::int64_t>(fs::file_size(lib.dir.path() / "cd/GAMES/ARCADE/PONG.ZIP")));
  EXPECT_TRUE(lib.door->fs.fileExists("E:\\003A\\FIX.EXE"));
  EXPECT_EQ(lib.run({"check", "1"}), 0) << lib.out;

  // Another image in the numbered layout behind the same link, the old map
  // still there: the build reads the new disc as it is.
  fs::remove_all(lib.dir.path() / "cd");
  lib.discFile("001A/A.TXT", "a");
  lib.discFile("002A/B.TXT", "b");
  lib.imageDrive();
  ASSERT_EQ(lib.run({"build", "1", "--force"}), 0) << lib.err;
  EXPECT_EQ(lib.desc("DIR").substr(0, 4), " 1 0");
  EXPECT_NE(lib.desc("DIR1").find("A.TXT"), std::string::npos);
  EXPECT_NE(lib.desc("DIR2").find("B.TXT"), std::string::npos);
  EXPECT_FALSE(lib.dir.exists("dosdevices/e:.map"));
  EXPECT_TRUE(lib.door->fs.fileExists("E:\\002A\\B.TXT"));
}

// Two directories of an image whose records point back at the root's
// extent: without a look at the path the walk fans out for ever. Each is
// left out as a loop, by build and by check alike, and the rest is served.
TEST(CatalogueBuildTest, AnImageWhoseDirectoriesLoopIsCataloguedWithTheLoopsLeftOut) {
  CatalogueLibrary lib;
  lib.addCd(1, cdLine("Looping", '0', "0"), false);
  lib.writeConfig();
  lib.discFile("TOP.TXT", "top");
  lib.discFile("LOOPA/A.TXT", "a");
  lib.discFile("LOOPB/B.TXT", "b");
  lib.discFile("REAL/SUB/C.TXT", "c");
  fs::path iso = lib.imageDrive(test::IsoKind::rockRidge);
  std::string why;
  ASSERT_TRUE(test::pointAtRoot(iso, "LOOPA", &why)) << why;
  ASSERT_TRUE(test::pointAtRoot(iso, "LOOPB", &why)) << why;
  ASSERT_TRUE(test::pointAtRoot(iso, "SUB", &why)) << why;  // two levels down, still the root

  ASSERT_EQ(lib.run({"build", "1"}), 0) << lib.err;
  const char* loops[] = {"E:\\LOOPA: a directory loop (it is E:\\ again)",
                         "E:\\LOOPB: a directory loop (it is E:\\ again)",
                         "E:\\REAL\\SUB: a directory loop (it is E:\\ again)"};
  for (const char* loop : loops)
    EXPECT_NE(lib.out.find(std::string("left out: ") + loop + "\n"), std::string::npos) << lib.out;
  EXPECT_NE(lib.desc("DIR1").find("TOP.TXT"), std::string::npos);
  EXPECT_TRUE(lib.door->fs.fileExists("E:\\001A\\TOP.TXT"));

  // check says the same, as notes: the build left them out by its rules.
  EXPECT_EQ(lib.run({"check", "1"}), 0) << lib.out;
  for (const char* loop : loops)
    EXPECT_NE(lib.out.find(std::string("CD 1: left out: ") + loop + "\n"), std::string::npos) << lib.out;
  EXPECT_EQ(lib.run({"check", "--strict", "1"}), 1) << lib.out;
  EXPECT_NE(lib.out.find("3 problems in 1 CD"), std::string::npos) << lib.out;
}

// Names of an image the door cannot serve: a NUL would cut the name ("REA"
// served for REA<NUL>ME.TXT), a "/" or ".." would lead elsewhere. Each is
// left out with its reason; a name with control bytes is shown with "?" in
// their place, never sent to the sysop's terminal as it is.
TEST(CatalogueBuildTest, NamesAnImageCannotServeAreLeftOutWithTheReason) {
  CatalogueLibrary lib;
  lib.addCd(1, cdLine("Odd names", '0', "0"), false);
  lib.writeConfig();
  lib.discFile("001A/GOOD.TXT", "good");
  lib.discFile("001A/REAXME.TXT", "readme");
  lib.discFile("001A/AXB.TXT", "a or b");
  lib.discFile("001A/XY", "dots");
  lib.discFile("001A/\x1b]0;x\x07\x1b[2J", "retitles the window");
  fs::path iso = lib.imageDrive(test::IsoKind::rockRidge);
  std::string why;
  ASSERT_TRUE(test::patchRockName(iso, "REAXME.TXT", std::string("REA\0ME.TXT", 10), &why)) << why;
  ASSERT_TRUE(test::patchRockName(iso, "AXB.TXT", "A/B.TXT", &why)) << why;
  ASSERT_TRUE(test::patchRockName(iso, "XY", "..", &why)) << why;

  ASSERT_EQ(lib.run({"build", "1"}), 0) << lib.err;
  const std::string leftOut[] = {
      "E:\\001A\\REA?ME.TXT is in no list: its name on the disc image holds a NUL byte",
      "E:\\001A\\A/B.TXT is in no list: its name on the disc image holds a \"/\"",
      "E:\\001A\\.. is in no list: its name on the disc image is \".\" or \"..\"",
      "E:\\001A\\?]0;x??[2J is in no list: not an 8.3 name",
  };
  for (const std::string& line : leftOut) {
    std::string built = "left out: " + line.substr(0, line.find(" is in no list")) + line.substr(line.find(": ", 12));
    EXPECT_NE(lib.out.find(built + "\n"), std::string::npos) << built << "\n" << lib.out;
  }
  EXPECT_EQ(lib.out.find('\x1b'), std::string::npos);
  const std::string list = lib.desc("DIR1");
  EXPECT_NE(list.find("GOOD.TXT"), std::string::npos);
  EXPECT_EQ(list.find("REA "), std::string::npos) << list;
  EXPECT_FALSE(lib.door->fs.fileExists("E:\\001A\\REA"));
  EXPECT_TRUE(lib.door->fs.fileExists("E:\\001A\\GOOD.TXT"));

  // build && check holds; --strict counts what was left out.
  EXPECT_EQ(lib.run({"check", "1"}), 0) << lib.out;
  for (const std::string& line : leftOut)
    EXPECT_NE(lib.out.find("CD 1: " + line + "\n"), std::string::npos) << line << "\n" << lib.out;
  EXPECT_NE(lib.out.find("no problems in 1 CD (1 file lists, 1 files; 4 left out by the catalogue's rules, "
                         "counted with --strict)\n"),
            std::string::npos)
      << lib.out;
  EXPECT_EQ(lib.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(lib.run({"check", "1", "--strict"}), 1) << lib.out;
  EXPECT_NE(lib.out.find("4 problems in 1 CD"), std::string::npos) << lib.out;
}

TEST(CatalogueBuildTest, TitlesFileLines) {
  std::map<int, std::string> titles = parseTitles("1 Utilities\n 02\tGames  \nx3 no\n4\n5nope\n1 again\n\n12 \x1b[1mBold\n");
  EXPECT_EQ(titles, (std::map<int, std::string>{{1, "Utilities"}, {2, "Games"}, {12, "Bold"}}));
}

}  // namespace
}  // namespace kestamor
