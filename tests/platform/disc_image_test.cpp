// Drives served from disc images: each kind of image the mastering tools
// make is read through the same file layer as a mounted disc, with the same
// name rules; a broken image is an empty drive told once; a damaged record
// fails its own file only.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fs/dos_fs.h"
#include "platform/fs/text_file.h"
#include "platform/archive/zip_source.h"
#include "support/disc_images.h"
#include "support/env_setting.h"
#include "support/door_fixture.h"
#include "support/processes.h"

namespace kestamor {
namespace {

namespace fs = std::filesystem;
using test::IsoKind;
using test::TempDir;

std::string randomBytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(gen() & 0xff);
  return out;
}

void setTime(const fs::path& p, std::time_t when) {
  struct timespec times[2] = {{0, UTIME_OMIT}, {when, 0}};
  ::utimensat(AT_FDCWD, p.c_str(), times, 0);
}

// The fixture tree every image is made of.
class DiscTree {
 public:
  DiscTree() {
    tree.write("005A/GAME.ZIP", "zip bytes");
    tree.write("005A/BIG.BIN", randomBytes(300 * 1024 + 77, 7));  // many sectors and a partial last one
    tree.write("005A/EMPTY.TXT", "");
    tree.write("DOCS/README.TXT", "one\r\ntwo\r\nthree\r\n");
    tree.write("DOCS/A long name.txt", "long");
    setTime(tree.path() / "005A" / "GAME.ZIP", 1000000000);
    fs::copy_file(fs::path(KESTAMOR_SOURCE_DIR) / "examples" / "start" / "CDS" / "DISC1" / "001A" / "MAZEGAME.ZIP",
                  tree.path() / "005A" / "MAZEGAME.ZIP");
  }
  TempDir tree;
};

struct Kind {
  const char* name;
  IsoKind iso;
  enum { plain, cueBin, rawBin } form;
  const char* longName;  // how "A long name.txt" is seen on this image
};

const Kind kKinds[] = {
    {"level 1", IsoKind::level1, Kind::plain, "A_LONG_N.TXT"},
    {"Joliet", IsoKind::joliet, Kind::plain, "A LONG NAME.TXT"},
    {"Rock Ridge", IsoKind::rockRidge, Kind::plain, "A LONG NAME.TXT"},
    {"level 3, Joliet and Rock Ridge", IsoKind::level3, Kind::plain, "A LONG NAME.TXT"},
    {"cue/bin", IsoKind::level1, Kind::cueBin, "A_LONG_N.TXT"},
    // Found by the library's search for the volume: its primary names.
    {"raw bin without its sheet", IsoKind::level1, Kind::rawBin, "A_LONG_N.TXT"},
};

class DiscImageTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    fs::create_directories(start.path() / "dosdevices");
    fs::create_directories(start.path() / "WORK1");
    std::string why;
    const Kind& k = GetParam();
    fs::path iso = images.path() / "disc.iso";
    ASSERT_TRUE(test::makeIso(disc.tree.path(), iso, k.iso, &why)) << why;
    fs::path served = iso;
    if (k.form != Kind::plain) {
      ASSERT_TRUE(test::makeCueBin(iso, images.path() / "disc.cue", images.path() / "disc.bin", &why)) << why;
      served = images.path() / (k.form == Kind::cueBin ? "disc.cue" : "disc.bin");
    }
    fs::create_symlink(served, start.path() / "dosdevices" / "e:");
    dfs.setProblemLog([this](const std::string& text) { told.push_back(text); });
  }

  std::string readAll(const std::string& path) {
    std::unique_ptr<ReadFile> f;
    EXPECT_EQ(dfs.openRead(path, &f), dos::kOk) << path;
    if (!f) return {};
    std::string out(static_cast<std::size_t>(f->size()), '\0');
    EXPECT_EQ(f->readAt(out.data(), out.size(), 0), static_cast<std::ptrdiff_t>(out.size()));
    return out;
  }

  DiscTree disc;
  TempDir images, start;
  DosFs dfs{start.str()};
  std::vector<std::string> told;
};

TEST_P(DiscImageTest, NamesMatchAsOnAMountedDisc) {
  struct Case {
    std::string path;
    bool file, directory;
  };
  const Case cases[] = {
      {"E:\\005A\\GAME.ZIP", true, false},
      {"e:\\005a\\game.zip", true, false},
      {"E:\\005A\\GAME.ZIP    ", true, false},
      {"E:\\005A\\GAME.ZIP;1", GetParam().iso == IsoKind::level1, false},
      {"E:/005A/../005A/GAME.ZIP", true, false},
      {"E:\\..\\..\\005A\\GAME.ZIP", true, false},  // ".." never above the disc's root
      {"E:\\005A\\*.ZIP", true, false},
      {"E:\\005A\\G?ME.*", true, false},
      {"E:\\005A\\*.EXE", false, false},
      {std::string("E:\\DOCS\\") + GetParam().longName, true, false},
      {"E:\\005A\\NOPE.ZIP", false, false},
      {"E:\\005A", false, true},
      {"e:\\docs\\", false, true},
      {"E:\\", false, true},
      {"E:\\005A\\GAME.ZIP\\X", false, false},
      {"E:\\NOPE\\GAME.ZIP", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dfs.fileExists(c.path), c.file) << c.path;
    EXPECT_EQ(dfs.directoryExists(c.path), c.directory) << c.path;
  }
  EXPECT_TRUE(told.empty()) << (told.empty() ? "" : told[0]);
}

TEST_P(DiscImageTest, FilesReadAsTheyWereWritten) {
  EXPECT_EQ(readAll("E:\\005A\\GAME.ZIP    "), "zip bytes");
  EXPECT_EQ(readAll("E:\\005A\\EMPTY.TXT"), "");
  const std::string big = disc.tree.read("005A/BIG.BIN");
  EXPECT_TRUE(readAll("E:\\005A\\BIG.BIN") == big);

  // Positioned reads across sector edges, and past the end.
  std::unique_ptr<ReadFile> f;
  ASSERT_EQ(dfs.openRead("E:\\005A\\BIG.BIN", &f), dos::kOk);
  EXPECT_EQ(f->size(), static_cast<std::int64_t>(big.size()));
  for (std::int64_t at : {0LL, 1LL, 2047LL, 2048LL, 4000LL, 300 * 1024LL, static_cast<long long>(big.size()) - 3}) {
    char buf[5000];
    std::ptrdiff_t n = f->readAt(buf, sizeof buf, at);
    std::size_t want = std::min<std::size_t>(sizeof buf, big.size() - static_cast<std::size_t>(at));
    ASSERT_EQ(n, static_cast<std::ptrdiff_t>(want)) << at;
    EXPECT_TRUE(std::string(buf, want) == big.substr(static_cast<std::size_t>(at), want)) << at;
  }
  char buf[10];
  EXPECT_EQ(f->readAt(buf, sizeof buf, static_cast<std::int64_t>(big.size())), 0);

  std::unique_ptr<ReadFile> game;
  ASSERT_EQ(dfs.openRead("E:\\005A\\GAME.ZIP", &game), dos::kOk);
  EXPECT_EQ(game->modified().tv_sec, 1000000000);

  TextReader text;
  ASSERT_EQ(text.open(dfs, "E:\\DOCS\\README.TXT", true), 0);
  std::vector<std::string> lines;
  for (std::string l; text.readLine(l);) lines.push_back(l);
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three"}));

  std::unique_ptr<ReadFile> none;
  int err = 0;
  EXPECT_EQ(dfs.openRead("E:\\005A", &none, &err), dos::kAccessDenied);
  EXPECT_EQ(err, EISDIR);
  EXPECT_EQ(dfs.openRead("E:\\005A\\NOPE.ZIP", &none), dos::kFileNotFound);
  EXPECT_EQ(dfs.openRead("E:\\NOPE\\GAME.ZIP", &none), dos::kPathNotFound);
}

TEST_P(DiscImageTest, TheWorkCopyKeepsBytesAndTimeAndNothingWritesToTheDisc) {
  ASSERT_EQ(dfs.copyFileKeepTime("E:\\005A\\GAME.ZIP    ", "WORK1\\GAME.ZIP"), dos::kOk);
  EXPECT_EQ(start.read("WORK1/GAME.ZIP"), "zip bytes");
  struct stat st {};
  ASSERT_EQ(::stat((start.path() / "WORK1" / "GAME.ZIP").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
  ASSERT_EQ(dfs.copyFileKeepTime("E:\\005A\\BIG.BIN", "WORK1\\BIG.BIN"), dos::kOk);
  EXPECT_TRUE(start.read("WORK1/BIG.BIN") == disc.tree.read("005A/BIG.BIN"));

  int code = 0;
  EXPECT_EQ(dfs.resolve("E:\\005A\\GAME.ZIP", &code), "");
  EXPECT_EQ(code, dos::kWriteProtected);
  EXPECT_EQ(dfs.deleteFile("E:\\005A\\GAME.ZIP"), dos::kWriteProtected);
  EXPECT_EQ(dfs.copyFileKeepTime("WORK1\\GAME.ZIP", "E:\\005A\\NEW.ZIP"), dos::kWriteProtected);
  EXPECT_TRUE(dfs.fileExists("E:\\005A\\GAME.ZIP"));
}

TEST_P(DiscImageTest, ListsDirectoriesAndTakesTheImageAsCurrentDrive) {
  std::vector<DosFs::DirEntry> entries;
  ASSERT_EQ(dfs.listDirectory("E:\\", &entries), dos::kOk);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "005A");
  EXPECT_TRUE(entries[0].directory);
  ASSERT_EQ(dfs.listDirectory("e:\\005a", &entries), dos::kOk);
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"BIG.BIN", "EMPTY.TXT", "GAME.ZIP", "MAZEGAME.ZIP"}));
  EXPECT_EQ(entries[2].size, 9);
  EXPECT_EQ(entries[2].modified.tv_sec, 1000000000);
  EXPECT_EQ(dfs.listDirectory("E:\\005A\\GAME.ZIP", &entries), dos::kPathNotFound);

  ASSERT_EQ(dfs.selectDrive('E'), dos::kOk);
  ASSERT_EQ(dfs.changeDirectory("\\005A"), dos::kOk);
  EXPECT_TRUE(dfs.fileExists("GAME.ZIP"));
  EXPECT_TRUE(dfs.fileExists("*.BIN"));
  EXPECT_EQ(readAll("..\\005A\\GAME.ZIP"), "zip bytes");
  EXPECT_EQ(dfs.changeDirectory("GAME.ZIP"), dos::kPathNotFound);
  ASSERT_EQ(dfs.selectDrive('C'), dos::kOk);
  EXPECT_TRUE(dfs.fileExists("E:GAME.ZIP"));  // E kept its directory
}

// The image's own reading of a directory's records gives what the library
// gives, entry for entry, on every kind of image, mastered in a zone east of
// UTC and read in one west of it.
TEST_P(DiscImageTest, RecordsAreReadAsTheLibraryReadsThem) {
  TempDir here;
  std::string why;
  fs::path iso = here.path() / "kolkata.iso";
  {
    test::EnvSetting tz("TZ", std::string("Asia/Kolkata"));
    ASSERT_TRUE(test::makeIso(disc.tree.path(), iso, GetParam().iso, &why)) << why;
  }
  test::EnvSetting tz("TZ", std::string("America/New_York"));
  ::tzset();
  for (const fs::path& image : {iso, fs::read_symlink(start.path() / "dosdevices" / "e:")}) {
    std::shared_ptr<DiscImage> img = DiscImage::open(image.string(), &why);
    ASSERT_TRUE(img) << why;
    std::vector<std::string> dirs = {""};
    for (std::size_t d = 0; d < dirs.size(); ++d) {
      DiscImage::Listing own = img->list(dirs[d]);
      DiscImage::Listing library = img->listAsTheLibraryDoes(dirs[d]);
      ASSERT_TRUE(own && library) << dirs[d];
      ASSERT_EQ(own->size(), library->size()) << dirs[d];
      auto o = own->begin();
      for (const DiscImage::Entry& l : *library) {
        SCOPED_TRACE(image.string() + " " + dirs[d] + "/" + l.name);
        EXPECT_EQ(o->name, l.name);
        EXPECT_EQ(o->directory, l.directory);
        EXPECT_EQ(o->lsn, l.lsn);
        EXPECT_EQ(o->size, l.size);
        EXPECT_EQ(o->modified.tv_sec, l.modified.tv_sec);
        EXPECT_EQ(o->plainName, l.plainName);
        EXPECT_EQ(o->more.size(), l.more.size());
        if (o->directory) dirs.push_back(dirs[d] + "/" + o->name);
        ++o;
      }
    }
    EXPECT_GE(dirs.size(), 3u);
  }
  ::tzset();
}

// A record's time is the same moment whatever the zone the door runs in
// (it is taken back from the library's local time without mktime).
TEST_P(DiscImageTest, TimesAreTheSameMomentInEveryTimeZone) {
  for (const char* zone : {"UTC", "America/New_York", "Asia/Kolkata", "Australia/Lord_Howe"}) {
    test::EnvSetting tz("TZ", std::string(zone));
    ::tzset();
    DosFs fresh(start.str());
    std::vector<DosFs::DirEntry> entries;
    ASSERT_EQ(fresh.listDirectory("E:\\005A", &entries), dos::kOk) << zone;
    ASSERT_EQ(entries.size(), 4u) << zone;
    EXPECT_EQ(entries[2].name, "GAME.ZIP") << zone;
    EXPECT_EQ(entries[2].modified.tv_sec, 1000000000) << zone;
  }
  ::tzset();
}

TEST_P(DiscImageTest, LibzipReadsAnArchiveWhereItLies) {
  std::unique_ptr<ReadFile> f;
  ASSERT_EQ(dfs.openRead("E:\\005A\\MAZEGAME.ZIP", &f), dos::kOk);
  zip_t* z = openZipOver(*f, ZIP_CHECKCONS);
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(zip_get_num_entries(z, 0), 3);
  EXPECT_STREQ(zip_get_name(z, 0, 0), "GAME.TXT");
  zip_file_t* member = zip_fopen_index(z, 0, 0);
  ASSERT_NE(member, nullptr);
  char text[23] = {};
  EXPECT_EQ(zip_fread(member, text, 22), 22);
  EXPECT_STREQ(text, "A tiny text adventure.");
  zip_fclose(member);
  zip_discard(z);
}

INSTANTIATE_TEST_SUITE_P(Kinds, DiscImageTest, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind>& param) {
                           std::string n;
                           for (char c : std::string(param.param.name))
                             if (std::isalnum(static_cast<unsigned char>(c))) n += c;
                           return n;
                         });

// Images that cannot be served, and images with one bad record.
class BrokenImageTest : public ::testing::Test {
 protected:
  BrokenImageTest() {
    fs::create_directories(start.path() / "dosdevices");
    std::string why;
    good = images.path() / "good.iso";
    EXPECT_TRUE(test::makeIso(disc.tree.path(), good, IsoKind::level1, &why)) << why;
    dfs.setProblemLog([this](const std::string& text) { told.push_back(text); });
  }
  void link(const fs::path& to) { fs::create_symlink(to, start.path() / "dosdevices" / "e:"); }

  DiscTree disc;
  TempDir images, start;
  fs::path good;
  DosFs dfs{start.str()};
  std::vector<std::string> told;
};

TEST_F(BrokenImageTest, AnImageThatCannotBeServedIsAnEmptyDriveToldOnce) {
  struct Case {
    const char* what;
    std::string bytes;  // what the image file holds; empty name: no file at all
    bool present;
    const char* reason;
  };
  std::ifstream in(good, std::ios::binary);
  std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const Case cases[] = {
      {"missing", "", false, "is missing"},
      {"empty", "", true, "is empty"},
      {"not an image", randomBytes(200000, 3), true, "is not a disc image"},
      {"truncated", whole.substr(0, whole.size() / 2 + 100), true, "is truncated"},
      {"descriptor only", whole.substr(0, 17 * 2048), true, "is truncated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir here;
    DosFs fresh(start.str());
    told.clear();
    fresh.setProblemLog([this](const std::string& text) { told.push_back(text); });
    fs::remove(start.path() / "dosdevices" / "e:");
    fs::path image = here.path() / "disc.iso";
    if (c.present) here.write("disc.iso", c.bytes);
    link(image);

    std::unique_ptr<ReadFile> f;
    EXPECT_EQ(fresh.openRead("E:\\005A\\GAME.ZIP", &f), dos::kDriveNotReady);
    EXPECT_FALSE(fresh.fileExists("E:\\005A\\GAME.ZIP"));
    EXPECT_FALSE(fresh.directoryExists("E:\\"));
    EXPECT_EQ(fresh.selectDrive('E'), dos::kDriveNotReady);
    EXPECT_EQ(fresh.copyFileKeepTime("E:\\005A\\GAME.ZIP", start.str() + "/X"), dos::kDriveNotReady);
    ASSERT_EQ(told.size(), 1u);
    const std::string head = "Disc image " + image.string() + " of drive E: " + c.reason;
    EXPECT_EQ(told[0].substr(0, head.size()), head);
    EXPECT_TRUE(told[0].ends_with("; the drive is served as empty")) << told[0];

    // Mended (the good image copied over it): served from the next look on.
    fs::copy_file(good, image, fs::copy_options::overwrite_existing);
    EXPECT_TRUE(fresh.fileExists("E:\\005A\\GAME.ZIP"));
    EXPECT_EQ(told.size(), 1u);
  }
}

TEST_F(BrokenImageTest, ADamagedRecordFailsItsOwnFileOnly) {
  // GAME.ZIP's extent (both byte orders) points far past the end; the record
  // holds its name 33 bytes in, the extent 2 bytes in.
  long long name = test::findInFile(good, "GAME.ZIP;1");
  ASSERT_GT(name, 33);
  long long record = name - 33;
  test::patchFile(good, record + 2, std::string("\xf0\xff\xff\x7f\x7f\xff\xff\xf0", 8));
  // DOCS's record claims a size no directory has.
  // (Its name length, 4, stands just before the name in the record; the
  // path table holds the name too, after other bytes.)
  long long docs = test::findInFile(good, std::string("\x04") + "DOCS");
  ASSERT_GT(docs, 32);
  test::patchFile(good, docs - 32 + 10, std::string("\x00\xff\xff\xff\xff\xff\xff\x00", 8));
  link(good);

  std::unique_ptr<ReadFile> f;
  int err = 0;
  EXPECT_EQ(dfs.openRead("E:\\005A\\GAME.ZIP", &f, &err), dos::kSectorNotFound);
  EXPECT_EQ(err, EIO);
  EXPECT_EQ(dfs.copyFileKeepTime("E:\\005A\\GAME.ZIP", start.str() + "/X"), dos::kSectorNotFound);
  EXPECT_FALSE(dfs.directoryExists("E:\\DOCS"));
  EXPECT_FALSE(dfs.fileExists("E:\\DOCS\\README.TXT"));
  // The rest of the disc is there.
  ASSERT_EQ(dfs.openRead("E:\\005A\\BIG.BIN", &f), dos::kOk);
  EXPECT_EQ(f->size(), static_cast<std::int64_t>(disc.tree.read("005A/BIG.BIN").size()));
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told[0], "File E:\\005A\\GAME.ZIP lies past the end of its disc image");
}

// Records whose framing is broken inside DOCS (a record shorter than its
// fixed part, a name running past its record's end): DOCS is not read at
// all, as the library would read past the record; the rest is served.
TEST_F(BrokenImageTest, ADirectoryWithAMisframedRecordIsNotRead) {
  struct Case {
    const char* what;
    int offset;  // in README.TXT's record
    char value;
  } cases[] = {{"record shorter than its fixed part", 0, '\x14'}, {"name past the record's end", 32, '\xf0'}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir here;
    fs::path image = here.path() / "disc.iso";
    fs::copy_file(good, image);
    long long name = test::findInFile(image, "README.TXT;1");
    ASSERT_GT(name, 33);
    test::patchFile(image, name - 33 + c.offset, std::string(1, c.value));
    fs::remove(start.path() / "dosdevices" / "e:");
    link(image);
    DosFs fresh(start.str());
    EXPECT_FALSE(fresh.directoryExists("E:\\DOCS"));
    EXPECT_FALSE(fresh.fileExists("E:\\DOCS\\README.TXT"));
    std::vector<DosFs::DirEntry> entries;
    EXPECT_EQ(fresh.listDirectory("E:\\DOCS", &entries), dos::kPathNotFound);
    std::unique_ptr<ReadFile> f;
    EXPECT_EQ(fresh.openRead("E:\\005A\\GAME.ZIP", &f), dos::kOk);
  }
}

// A name that differs from an earlier directory's only in case ("005A",
// then "005a", where DOCS was): the library, asked for the path again,
// would take the earlier record and read a directory other than the one
// checked. Such a directory is not listed; the earlier one still is.
TEST_F(BrokenImageTest, ADirectoryTheLibraryWouldTakeForAnotherIsNotRead) {
  long long docs = test::findInFile(good, std::string("\x04") + "DOCS");
  ASSERT_GT(docs, 32);
  test::patchFile(good, docs + 1, "005a");
  link(good);
  std::vector<DosFs::DirEntry> entries;
  EXPECT_EQ(dfs.listDirectory("E:\\005a", &entries), dos::kPathNotFound);
  EXPECT_TRUE(entries.empty());
  EXPECT_FALSE(dfs.fileExists("E:\\005a\\GAME.ZIP"));
  ASSERT_EQ(dfs.listDirectory("E:\\005A", &entries), dos::kOk);
  EXPECT_FALSE(entries.empty());
}

TEST_F(BrokenImageTest, ImagesOpenOnlyWhenUsedAndOnlyAFewAtOnce) {
  for (char d = 'D'; d <= 'Z'; ++d)
    fs::create_symlink(good, start.path() / "dosdevices" / (std::string(1, static_cast<char>(d - 'A' + 'a')) + ":"));
  DosFs many(start.str());
  EXPECT_EQ(many.openImageCount(), 0u);
  EXPECT_TRUE(many.fileExists("C:\\dosdevices\\d:"));
  EXPECT_EQ(many.openImageCount(), 0u);
  std::vector<std::unique_ptr<ReadFile>> open;
  for (char d = 'D'; d <= 'Z'; ++d) {
    std::string path = std::string(1, d) + ":\\005A\\GAME.ZIP";
    open.emplace_back();
    ASSERT_EQ(many.openRead(path, &open.back()), dos::kOk) << path;
    EXPECT_LE(many.openImageCount(), 8u);
  }
  // Files stay readable after their image left the shelf.
  for (auto& f : open) {
    char buf[9];
    ASSERT_EQ(f->readAt(buf, sizeof buf, 0), 9);
    EXPECT_EQ(std::string(buf, 9), "zip bytes");
  }
}

// A file mastered in several extents (how ISO 9660 level 3 holds a file
// over 4 GiB) reads as the one whole file on every kind of image; made
// small here from two files whose records are joined as a mastering tool
// joins them, and checked against xorriso's own reading.
class MultiExtentTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    tree.write("PARTS/BIG.DAT", head);
    tree.write("PARTS/BIG.DAU", tail);
    tree.write("PARTS/ZZZ.TXT", "after\r\n");
    fs::create_directories(start.path() / "dosdevices");
    dfs.setProblemLog([this](const std::string& text) { told.push_back(text); });
  }
  // The image of the tree with BIG.DAT and BIG.DAU made one file; broken:
  // its chain of extents breaks off.
  void serve(bool broken) {
    std::string why;
    const Kind& k = GetParam();
    fs::path iso = images.path() / "disc.iso";
    ASSERT_TRUE(test::makeIso(tree.path(), iso, k.iso, &why)) << why;
    ASSERT_TRUE(test::joinAsExtents(iso, "BIG.DAT", "BIG.DAU", broken, &why)) << why;
    fs::path served = iso;
    if (k.form != Kind::plain) {
      ASSERT_TRUE(test::makeCueBin(iso, images.path() / "disc.cue", images.path() / "disc.bin", &why)) << why;
      served = images.path() / (k.form == Kind::cueBin ? "disc.cue" : "disc.bin");
    }
    fs::create_symlink(served, start.path() / "dosdevices" / "e:");
    if (!broken && k.form == Kind::plain) {
      // The fixture is what a real reader takes for one file of both parts.
      fs::path out = images.path() / "xorriso.out";
      test::RunResult r = test::runProgram({"xorriso", "-indev", iso.string(), "-osirrox", "on", "-extract",
                                            "/PARTS/BIG.DAT", out.string()},
                                           images.path() / "xorriso.log", 60000);
      ASSERT_EQ(r.status, 0);
      std::ifstream in(out, std::ios::binary);
      ASSERT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), head + tail);
    }
  }

  const std::string head = randomBytes(3 * 2048, 11), tail = randomBytes(1000, 12);
  TempDir tree, images, start;
  DosFs dfs{start.str()};
  std::vector<std::string> told;
};

TEST_P(MultiExtentTest, ReadsAsOneWholeFile) {
  serve(false);
  std::unique_ptr<ReadFile> f;
  ASSERT_EQ(dfs.openRead("E:\\PARTS\\BIG.DAT", &f), dos::kOk);
  ASSERT_EQ(f->size(), static_cast<std::int64_t>(head.size() + tail.size()));
  std::string whole = head + tail;
  // Reads that start in one extent and end in the next, at the seam, from
  // the middle, to the end and past it.
  struct Read {
    std::int64_t offset;
    std::size_t count;
    std::size_t got;
  } reads[] = {{0, whole.size() + 50, whole.size()}, {6144 - 10, 20, 20}, {6144, 1000, 1000},
               {100, 8000, whole.size() - 100}, {6143, 1, 1}, {static_cast<std::int64_t>(whole.size()), 10, 0}};
  for (const Read& r : reads) {
    std::string buf(r.count, '\0');
    ASSERT_EQ(f->readAt(buf.data(), r.count, r.offset), static_cast<std::ptrdiff_t>(r.got)) << r.offset;
    EXPECT_EQ(buf.substr(0, r.got), whole.substr(static_cast<std::size_t>(r.offset), r.got)) << r.offset;
  }
  // One entry of the whole size; the second part is no file of its own.
  std::vector<DosFs::DirEntry> entries;
  ASSERT_EQ(dfs.listDirectory("E:\\PARTS", &entries), dos::kOk);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "BIG.DAT");
  EXPECT_EQ(entries[0].size, static_cast<std::int64_t>(whole.size()));
  EXPECT_EQ(entries[1].name, "ZZZ.TXT");
  EXPECT_FALSE(dfs.fileExists("E:\\PARTS\\BIG.DAU"));
  EXPECT_TRUE(dfs.fileExists("E:\\PARTS\\BIG.*"));
  ASSERT_EQ(dfs.copyFileKeepTime("E:\\PARTS\\BIG.DAT", start.str() + "/BIG.DAT"), dos::kOk);
  EXPECT_EQ(start.read("BIG.DAT"), whole);
  EXPECT_TRUE(told.empty());
}

TEST_P(MultiExtentTest, ABrokenChainFailsThatFileOnly) {
  serve(true);
  std::unique_ptr<ReadFile> f;
  EXPECT_EQ(dfs.openRead("E:\\PARTS\\BIG.DAT", &f), dos::kSectorNotFound);
  EXPECT_EQ(f, nullptr);
  EXPECT_NE(dfs.copyFileKeepTime("E:\\PARTS\\BIG.DAT", start.str() + "/BIG.DAT"), dos::kOk);
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told[0], "File E:\\PARTS\\BIG.DAT has damaged directory records in its disc image");
  ASSERT_EQ(dfs.openRead("E:\\PARTS\\ZZZ.TXT", &f), dos::kOk);  // the rest of the disc is served
  EXPECT_EQ(f->size(), 7);
}

const Kind kExtentKinds[] = {
    {"level 1", IsoKind::level1, Kind::plain, ""},
    {"Joliet", IsoKind::joliet, Kind::plain, ""},
    {"Rock Ridge", IsoKind::rockRidge, Kind::plain, ""},
    {"cue/bin", IsoKind::level1, Kind::cueBin, ""},
};
INSTANTIATE_TEST_SUITE_P(Kinds, MultiExtentTest, ::testing::ValuesIn(kExtentKinds),
                         [](const ::testing::TestParamInfo<Kind>& param) {
                           std::string n;
                           for (char c : std::string(param.param.name))
                             if (std::isalnum(static_cast<unsigned char>(c))) n += c;
                           return n;
                         });

}  // namespace
}  // namespace kestamor
