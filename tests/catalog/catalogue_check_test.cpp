// kestamor-catalog check: nothing on a clean catalogue, each planted fault
// found, nothing changed.
#include "catalog/catalogue_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "catalogue_fixture.h"

namespace kestamor {
namespace {

namespace fs = std::filesystem;
using test::CatalogueLibrary;
using test::cdLine;
using test::countOf;

// A clean disc with its catalogue just built.
struct CheckedDisc : CatalogueLibrary {
  // CD 1 is built by the real build command, while CD 2 is off line, so its description directory
  // has to be written by hand. The counts expected below come from here: CD 1 has three lists with
  // A.TXT, B.TXT, C.ZIP and D.TXT, and CD 2 has one list with GONE.ZIP. A file added here changes
  // those totals.
  CheckedDisc() {
    addCd(1, cdLine("Clean disc", '0', "0"), false);
    addCd(2, cdLine("Off line disc", '1', "0", "F:\\"), false);
    writeConfig();
    // The descriptions come from these two files. "First file" must reach DIR1 as it stands,
    // because later cases search for that text to edit it. Neither file counts as a listed file,
    // nor may a clean check report it as in no list.
    discFile("001A/FILES.BBS", "A.TXT  First file\r\nB.TXT  Second file\r\n");
    discFile("001A/DESCRIPT.ION", "C.ZIP An archive\r\n");
    discFile("001A/A.TXT", "aaaaa");
    discFile("001A/B.TXT", "bbbbbbb");
    // The member holds a "|", which would turn a list line into a continuation line. The clean
    // check proves that none gets into the description build writes.
    discZip("001A/C.ZIP", {{"FILE_ID.DIZ", "Archive | with a pipe, replaced"}});
    discFile("002A/D.TXT", "d");
    // An empty directory still gets a file list: it is the third list of CD 1 and adds no files.
    fs::create_directories(dir.path() / "cd/003A");
    EXPECT_EQ(run({"build", "1"}), 0) << err;
    fs::create_directories(dir.path() / "HOME/DESC2");
    dir.write("HOME/DESC2/DIR", " 1 Off line\r\n");
    // GONE.ZIP is on no disc, so a check that looked for the files of an off line CD would report
    // it.
    dir.write("HOME/DESC2/DIR1", test::fileLine("GONE.ZIP", "10", "01-02-95", "Not on any disc here") + "\r\n");
  }
  // Works on the lists that build wrote for CD 1, so it needs the finished constructor. The whole
  // text is handed over with its CR LF ends, and the edit has to keep them where the lines should
  // stay valid.
  void editList(const std::string& name, const std::function<void(std::string&)>& edit) {
    std::string text = desc(name);
    edit(text);
    dir.write("HOME/DESC1/" + name, text);
  }
};

// Every file's bytes and time, to see that check changes nothing.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  // Keyed by full path, so a file added or removed shows up as well as one rewritten, and the
  // order in which directories are read does not matter. Compare only snapshots of the same root.
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    // is_regular_file follows links, so links are sorted out first. Drive E: is itself a link, to
    // the tree under cd that the walk visits anyway.
    if (e.is_symlink() || !e.is_regular_file()) continue;
    out[e.path().string()] = test::readWholeFileForCheck(e.path()) + "@" +
                             std::to_string(fs::last_write_time(e.path()).time_since_epoch().count());
  }
  return out;
}

TEST(CatalogueCheckTest, ACleanCatalogueHasNoProblemsAndNothingChanges) {
  CheckedDisc disc;
  // Taken after the constructor's build, so that only what the two check runs do can make a
  // difference.
  auto before = snapshot(disc.dir.path());
  EXPECT_EQ(disc.run({"check"}), 0) << disc.out;
  EXPECT_EQ(disc.out,
            "CD 2 is off line: its disc is not checked\n"
            "no problems in 2 CDs (4 file lists, 5 files)\n");
  // With a CD number only that CD is looked at: the line about CD 2 goes, and the totals fall by
  // its one list and one file.
  EXPECT_EQ(disc.run({"check", "1"}), 0) << disc.out;
  EXPECT_EQ(disc.out, "no problems in 1 CD (3 file lists, 4 files)\n");
  EXPECT_EQ(snapshot(disc.dir.path()), before);
}

TEST(CatalogueCheckTest, FindsEachPlantedFault) {
  struct Case {
    const char* what;
    std::function<void(CheckedDisc&)> plant;
    std::vector<std::string> problems;  // the lines check prints, in order
  };
  // Each plant damages a fresh clean disc in one way. Some faults lead to a second one, which is
  // then expected too: without DIR2, the line in DIR that names it is wrong and directory 002A has
  // no list.
  const Case cases[] = {
      {"listed file missing on the disc", [](CheckedDisc& d) { fs::remove(d.dir.path() / "cd/001A/B.TXT"); },
       {"CD 1: DIR1 line 2: E:\\001A\\B.TXT is missing on the disc"}},
      {"size that differs", [](CheckedDisc& d) { d.discFile("001A/A.TXT", "longer now"); },
       {"CD 1: DIR1 line 1: A.TXT is listed with 5 bytes, the disc has 10"}},
      {"directory without a file list", [](CheckedDisc& d) { d.discFile("005A/X.TXT", "x"); },
       {"CD 1: directory E:\\005A has no file list (DIR5)"}},
      {"directory list naming a list that is not there",
       [](CheckedDisc& d) { fs::remove(d.dir.path() / "HOME/DESC1/DIR2"); },
       {"CD 1: C:\\HOME\\DESC1\\DIR line 2: names directory 2, but DIR2 is missing",
        "CD 1: directory E:\\002A has no file list (DIR2)"}},
      {"file on the disc that no list names", [](CheckedDisc& d) { d.discFile("001A/NEW.TXT", "new"); },
       {"CD 1: E:\\001A\\NEW.TXT is in no list"}},
      {"a \"|\" in a description",
       [](CheckedDisc& d) {
         // 10 is the length of "First file". With the "|" the line no longer counts as a file
         // line, so A.TXT drops out of the list and is reported a second time as a file in no
         // list.
         d.editList("DIR1", [](std::string& t) { t.replace(t.find("First file"), 10, "First | file"); });
       },
       {"CD 1: DIR1 line 1: a \"|\" in the description of A.TXT makes it a continuation line",
        "CD 1: E:\\001A\\A.TXT is in no list"}},
      {"line past column 79",
       [](CheckedDisc& d) {
         d.editList("DIR1", [](std::string& t) { t.insert(t.find("\r\n"), std::string(40, 'x')); });
       },
       {"CD 1: DIR1 line 1: passes column 79"}},
      {"control characters",
       [](CheckedDisc& d) { d.editList("DIR1", [](std::string& t) { t.insert(t.find("First"), "\x1b[5m"); }); },
       {"CD 1: DIR1 line 1: holds control characters"}},
      {"listed twice",
       [](CheckedDisc& d) { d.editList("DIR2", [](std::string& t) { t += t; }); },
       {"CD 1: DIR2 line 2: D.TXT is listed twice"}},
      {"continuation with no file above",
       [](CheckedDisc& d) { d.editList("DIR2", [](std::string& t) { t.insert(0, "      | orphan\r\n"); }); },
       {"CD 1: DIR2 line 1: a continuation line with no file line above it"}},
      {"text before the \"|\" of a continuation",
       [](CheckedDisc& d) { d.editList("DIR2", [](std::string& t) { t += "   more | text\r\n"; }); },
       {"CD 1: DIR2 line 2: text before the \"|\" of a continuation line"}},
      {"size column without a number",
       [](CheckedDisc& d) {
         // "1x" starts with a digit, so reading only the leading digits would let it pass. The
         // name still counts as listed: D.TXT must not be reported as in no list as well.
         d.editList("DIR2", [&](std::string& t) { t = test::fileLine("D.TXT", "1x", "01-02-95", "Bad size") + "\r\n"; });
       },
       {"CD 1: DIR2 line 1: the size column of D.TXT holds no number"}},
      {"name running into column 13",
       [](CheckedDisc& d) {
         // ABCDEFGH.TXT is 12 characters long and fills columns 1 to 12 exactly, so index 12 is
         // column 13, the first one after the name.
         std::string line = test::fileLine("ABCDEFGH.TXT", "1", "01-02-95", "x");
         line[12] = 'X';
         d.editList("DIR2", [&](std::string& t) { t += line + "\r\n"; });
       },
       {"CD 1: DIR2 line 2: the name runs into column 13", "CD 1: DIR2 line 2: E:\\002A\\ABCDEFGH.TXT is missing on the disc"}},
      {"no directory list", [](CheckedDisc& d) { fs::remove(d.dir.path() / "HOME/DESC1/DIR"); },
       {"CD 1: no directory list (C:\\HOME\\DESC1\\DIR or DISK.BBS)"}},
      {"file list for a directory not on the disc", [](CheckedDisc& d) { d.writeDesc(1, "DIR7", ""); },
       {"CD 1: DIR7: its directory E:\\007A is not on the disc"}},
      {"no description directory", [](CheckedDisc& d) { fs::remove_all(d.dir.path() / "HOME/DESC1"); },
       {"CD 1: its description directory C:\\HOME\\DESC1 is missing"}},
      {"disc not there", [](CheckedDisc& d) { fs::remove(d.dir.path() / "dosdevices/e:"); },
       {"CD 1: its disc E:\\ is not there"}},
  };
  // On the tree, and on the same tree as a disc image.
  for (bool onImage : {false, true}) {
    for (const Case& c : cases) {
      // Made anew for each case, so that no fault carries over into the next one.
      CheckedDisc disc;
      c.plant(disc);
      // The image is made from the tree as it is, so the fault has to be planted first. Where the
      // fault is the missing drive link, imageDrive would link the drive again and undo it, so
      // that case runs without an image both times.
      if (onImage && fs::is_symlink(disc.dir.path() / "dosdevices/e:")) disc.imageDrive();
      EXPECT_EQ(disc.run({"check", "1"}), 1) << c.what << onImage;
      std::string expected;
      for (const std::string& p : c.problems) expected += p + "\n";
      expected += c.problems.size() == 1 ? "1 problem in 1 CD" : std::to_string(c.problems.size()) + " problems in 1 CD";
      // Only the start is compared, because the totals in brackets differ from case to case. The
      // problem lines must still come first, in this order, and the count after them rules out
      // further problems.
      EXPECT_EQ(disc.out.substr(0, expected.size()), expected) << c.what << onImage;
    }
  }
}

// A name the catalogue's own rules leave out is a note, so that
// "build && check" holds in a script; --strict counts it.
TEST(CatalogueCheckTest, ANameLeftOutByTheRulesIsANoteUnlessStrict) {
  // Tried with the file newer than the catalogue and again after a forced rebuild. The result must
  // be the same, since build leaves the name out too.
  for (bool rebuilt : {false, true}) {
    CheckedDisc disc;
    disc.discFile("001A/Long name.text", "x");
    if (rebuilt) {
      ASSERT_EQ(disc.run({"build", "1", "--force"}), 0) << disc.err;
    }
    EXPECT_EQ(disc.run({"check", "1"}), 0) << disc.out;
    EXPECT_EQ(disc.out,
              "CD 1: E:\\001A\\Long name.text is in no list: not an 8.3 name\n"
              "no problems in 1 CD (3 file lists, 4 files; 1 left out by the catalogue's rules, counted with "
              "--strict)\n");
    // The same line is printed, but now it counts as a problem: the exit code becomes 1 and the
    // remark about names left out goes from the totals.
    EXPECT_EQ(disc.run({"check", "--strict", "1"}), 1);
    EXPECT_EQ(disc.out,
              "CD 1: E:\\001A\\Long name.text is in no list: not an 8.3 name\n"
              "1 problem in 1 CD (3 file lists, 4 files)\n");
  }
}

TEST(CatalogueCheckTest, OnAnImageDriveACleanCatalogueHasNoProblems) {
  // The kinds store file names in different ways. The lists were built from the tree, so each
  // image must give back the same names and sizes.
  for (test::IsoKind kind : {test::IsoKind::rockRidge, test::IsoKind::joliet, test::IsoKind::level3}) {
    CheckedDisc disc;
    disc.imageDrive(kind);
    EXPECT_EQ(disc.run({"check", "1"}), 0) << disc.out;
    EXPECT_EQ(disc.out, "no problems in 1 CD (3 file lists, 4 files)\n");
  }
}

// Why an image cannot be read is said before what it leads to; a file
// whose extent lies past the end of the image is that file's problem only.
TEST(CatalogueCheckTest, ADamagedImageIsSaidAndItsFaultsFound) {
  CheckedDisc disc;
  fs::path iso = disc.imageDrive();
  // Half the image is cut off after the drive was linked to it, so the link still leads to a file,
  // but a truncated one.
  fs::resize_file(iso, fs::file_size(iso) / 2);
  EXPECT_EQ(disc.run({"check", "1"}), 1);
  // Compared only up to the bracket, which leaves out the figures. The path is made canonical
  // because the message shows it with links resolved.
  EXPECT_EQ(disc.out.substr(0, disc.out.find(" (the volume")),
            "Disc image " + fs::canonical(iso).string() + " of drive E: is truncated");
  EXPECT_NE(disc.out.find("; the drive is served as empty\nCD 1: its disc E:\\ is not there\n1 problem in 1 CD"),
            std::string::npos)
      << disc.out;

  CheckedDisc patched;
  iso = patched.imageDrive();
  // In an ISO 9660 directory record the name starts at byte 33 and the extent's block number at
  // byte 2, so name - 33 + 2 is where that number lies. The check on name keeps the offset inside
  // the file.
  long long name = test::findInFile(iso, "B.TXT;1");
  ASSERT_GT(name, 33);
  // The block number is stored twice, low byte first and then high byte first. Both halves say
  // 0x7ffffff0, far past the end of this small image, while the rest of the record stays valid.
  test::patchFile(iso, name - 33 + 2, std::string("\xf0\xff\xff\x7f\x7f\xff\xff\xf0", 8));
  EXPECT_EQ(patched.run({"check", "1"}), 1);
  EXPECT_NE(patched.out.find("CD 1: DIR1 line 2: E:\\001A\\B.TXT lies past the end of its disc image\n1 problem in 1 CD"),
            std::string::npos)
      << patched.out;
}

TEST(CatalogueCheckTest, ADiscServedThroughItsMapIsCheckedThroughIt) {
  CatalogueLibrary lib;
  lib.addCd(1, cdLine("Topics", '0', "0"), false);
  lib.writeConfig();
  // These directories do not have names like 001A, so they are served as 001A and 002A, GAMES
  // first. The problems below must use the served names, not those on the disc.
  lib.discFile("GAMES/PONG.TXT", "pong");
  lib.discFile("UTILS/FIX.TXT", "fix");
  ASSERT_EQ(lib.run({"build", "1"}), 0) << lib.err;
  EXPECT_EQ(lib.run({"check", "1"}), 0) << lib.out;
  // One fault in each directory, to show that both the lists and the files are looked up through
  // the map.
  lib.discFile("UTILS/NEW.TXT", "new");
  fs::remove(lib.dir.path() / "HOME/DESC1/DIR1");
  EXPECT_EQ(lib.run({"check", "1"}), 1);
  EXPECT_NE(lib.out.find("CD 1: directory E:\\001A has no file list (DIR1)\n"), std::string::npos) << lib.out;
  EXPECT_NE(lib.out.find("CD 1: E:\\002A\\NEW.TXT is in no list\n"), std::string::npos) << lib.out;
}

}  // namespace
}  // namespace kestamor

namespace kestamor {
namespace {

// Description directories kept on the discs themselves (CDKEST.CFG line
// 12 = 0): the catalogue is read from the image as from the tree.
TEST(CatalogueCheckTest, ACatalogueOnTheDiscItselfIsReadFromTheImage) {
  for (bool onImage : {false, true}) {
    CatalogueLibrary lib;
    lib.addCd(1, cdLine("Own catalogue", '0', "0"), false);
    lib.writeConfig("0");
    lib.discFile("001A/A.TXT", "aaaaa");
    // The lists lie beside the file they describe and are written by hand; no build runs here.
    // Being on the disc themselves, they must not be reported as files in no list. Size 5 matches
    // the bytes of A.TXT.
    lib.discFile("001A/DIR", " 1 Files\r\n");
    lib.discFile("001A/DIR1", test::fileLine("A.TXT", "5", "01-02-95", "First file") + "\r\n");
    // Comes after the lists are written, since the image takes the tree as it is at that moment.
    if (onImage) lib.imageDrive();
    EXPECT_EQ(lib.run({"check", "1"}), 0) << lib.out;
    EXPECT_EQ(lib.out, "no problems in 1 CD (1 file lists, 1 files)\n") << onImage;
  }
}

}  // namespace
}  // namespace kestamor
