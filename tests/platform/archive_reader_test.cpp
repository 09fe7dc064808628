/*
 * Builds small archives in temporary folders and checks how they are listed, how member names are
 * reduced, and how single members are extracted or refused. The listing's memberIndex ties a
 * printed line to the number extractArchiveMember takes, so the last test can list an archive and
 * extract from it by that number. Extraction is checked by its result code and by what is found on
 * disk afterwards.
 */
#include "platform/archive/archive_reader.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>

#include "platform/archive/zip_pack.h"
#include "support/door_fixture.h"

namespace kestamor {
namespace {

using test::TempDir;

// Builds an archive whose members have exactly these names and contents.
void makeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& members) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(z, nullptr);
  for (const auto& [name, data] : members) {
    // The final 0 leaves the buffer with the caller, and libzip reads it only in zip_close, so
    // members must stay alive until then.
    zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
    ASSERT_GE(zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_RAW), 0);
  }
  ASSERT_EQ(zip_close(z), 0);
}

TEST(ArchiveReaderTest, ListingHasTheArchiverShape) {
  TempDir dir;
  std::string zip = dir.str() + "/A.ZIP";
  // Three members go in but two lines come out: the directory entry "docs/" gets none.
  makeZip(zip, {{"README.TXT", "hello\r\n"}, {"docs/GUIDE.DOC", std::string(5000, 'x')}, {"docs/", ""}});
  ArchiveListing l = listArchive(zip);
  ASSERT_EQ(l.lines.size(), 6u);  // header, dashes, two members, dashes, totals
  EXPECT_EQ(l.lines[0].substr(0, 15), " Length  Method");
  EXPECT_EQ(l.lines[1].find_first_not_of(" -"), std::string::npos);
  EXPECT_EQ(l.lines[2].substr(l.lines[2].size() - 12), "  README.TXT");
  EXPECT_EQ(l.lines[3].substr(l.lines[3].size() - 12), "   GUIDE.DOC");  // no directory part
  // "hello\r\n" is 7 bytes, right-aligned in a seven-character column.
  EXPECT_EQ(l.lines[2].substr(0, 7), "      7");
  EXPECT_EQ(l.memberIndex[2], 0);
  EXPECT_EQ(l.memberIndex[3], 1);
  EXPECT_EQ(l.memberIndex[0], -1);
  EXPECT_EQ(l.memberIndex[5], -1);
}

TEST(ArchiveReaderTest, NotAnArchiveGivesNoLines) {
  TempDir dir;
  dir.write("PLAIN.TXT", "just text, no archive\r\n");
  // Begins with a zip local header signature, so the first bytes alone do not make it an archive.
  dir.write("DAMAGED.ZIP", std::string("PK\x03\x04", 4) + std::string(200, '\x7f'));
  for (const char* name : {"PLAIN.TXT", "DAMAGED.ZIP", "MISSING.ZIP"})
    EXPECT_TRUE(listArchive(dir.str() + "/" + name).lines.empty()) << name;
}

TEST(ArchiveReaderTest, BareNamesNeverLeaveTheTarget) {
  // Both slash kinds separate, and only the last part counts: "sub/../.." ends in ".." and gives
  // nothing. A control character empties the whole name, while the high byte 0x9B stays.
  struct Case {
    const char* in;
    const char* bare;
  } cases[] = {{"README.TXT", "README.TXT"}, {"../../x", "x"},    {"a\\b\\C.TXT", "C.TXT"},
               {"dir/", ""},                 {"..", ""},          {"/etc/passwd", "passwd"},
               {"bad\x01name", ""},          {"sub/../..", ""},   {"TRAIL.TXT ", "TRAIL.TXT"},
               {"   ", ""},                  {"CAF\x9B.TXT", "CAF\x9B.TXT"}};
  for (const Case& c : cases) EXPECT_EQ(bareMemberName(c.in), c.bare) << c.in;
}

TEST(ArchiveReaderTest, ExtractWritesTheBareNameInsideTheTarget) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "work");
  std::string zip = dir.str() + "/EVIL.ZIP";
  makeZip(zip, {{"../../x", "payload"}});
  std::string name;
  ASSERT_EQ(extractArchiveMember(zip, 0, dir.str() + "/work", 1 << 20, {}, &name), ArchiveResult::ok);
  EXPECT_EQ(name, "x");
  EXPECT_EQ(dir.read("work/x"), "payload");
  // From work, "../../x" would land beside the temporary folder, in its parent.
  EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path() / "x"));
}

TEST(ArchiveReaderTest, OversizedMemberLeavesNothingBehind) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "work");
  std::string zip = dir.str() + "/BOMB.ZIP";
  // 4 MiB of zeros packs very small, so the archive's own size gives no hint that the member
  // exceeds the 1 MiB limit.
  makeZip(zip, {{"ZEROS.BIN", std::string(4 << 20, '\0')}});
  std::string name;
  EXPECT_EQ(extractArchiveMember(zip, 0, dir.str() + "/work", 1 << 20, {}, &name), ArchiveResult::tooLarge);
  EXPECT_FALSE(dir.exists("work/ZEROS.BIN"));
  // The limit is raised to 1 GiB here, so only the index can be the reason for refusal.
  EXPECT_EQ(extractArchiveMember(zip, 7, dir.str() + "/work", 1 << 30, {}, &name), ArchiveResult::noSuchMember);
}

TEST(ArchiveReaderTest, PackedFileListsAndExtractsAgain) {
  TempDir dir;
  dir.write("work/NOTES.TXT", "line one\r\nline two\r\n");
  std::string zip = dir.str() + "/work/KESTA1.ZIP";
  ASSERT_EQ(packFile(zip, dir.str() + "/work/NOTES.TXT"), ZipResult::ok);
  ArchiveListing l = listArchive(zip);
  ASSERT_EQ(l.lines.size(), 5u);
  std::filesystem::create_directories(dir.path() / "out");
  std::string name;
  ASSERT_EQ(extractArchiveMember(zip, l.memberIndex[2], dir.str() + "/out", 1 << 20, {}, &name), ArchiveResult::ok);
  EXPECT_EQ(dir.read("out/NOTES.TXT"), "line one\r\nline two\r\n");
  EXPECT_EQ(packFile(dir.str() + "/work/K2.ZIP", dir.str() + "/work/NONE.TXT"), ZipResult::noSuchMember);
}

}  // namespace
}  // namespace kestamor
