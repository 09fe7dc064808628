#pragma once
// A start directory for kestamor-catalog: the browsing library of the
// screens' tests (home C:\HOME, CDs on drive E:) with its CDKEST.CFG written
// out, and helpers that lay out a disc: files with set times, ZIP archives
// with the members given.
#include <sys/stat.h>
#include <utime.h>
#include <zip.h>

#include <deque>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/catalog_command.h"
#include "screens/library_fixture.h"
#include "support/disc_images.h"

namespace kestamor::test {

struct CatalogueLibrary : Library {
  CatalogueLibrary() : Library(false) {}

  // CDKEST.CFG: the 14 setting lines (home C:\HOME, description
  // directories under it), then the CD table as addCd set it.
  void writeConfig(const std::string& descMode = "1") {
    std::string text = "Test configuration\r\n\r\n\r\n\r\nC:\\HOME\r\n\r\n1\r\n10\r\nC:\\HOME\\LOCALWRK\r\n0\r\n\r\n" +
                       descMode + "\r\n\r\n100\r\n";
    for (int n = 1; n <= door->config.cdCount; ++n) text += door->config.cdLines[static_cast<std::size_t>(n)] + "\r\n";
    dir.write("CDKEST.CFG", text);
  }

  // Runs kestamor-catalog with these words in the start directory.
  // With onTerminal, standard error is taken for a terminal.
  int run(const std::vector<std::string>& args, bool onTerminal = false) {
    std::ostringstream o, e;
    int rc = runCatalogCommand(args, dir.str(), o, e, onTerminal);
    out = o.str();
    err = e.str();
    return rc;
  }

  // A file of the disc on drive E: with these bytes and this time.
  void discFile(const std::string& relative, const std::string& bytes, std::int64_t mtime = 794188800) {
    dir.write("cd/" + relative, bytes);
    setTime("cd/" + relative, mtime);
  }
  void setTime(const std::string& relative, std::int64_t mtime) {
    struct utimbuf t {};
    t.actime = static_cast<time_t>(mtime);
    t.modtime = static_cast<time_t>(mtime);
    ::utime((dir.path() / relative).c_str(), &t);
  }
  // A ZIP archive on the disc holding these members.
  void discZip(const std::string& relative, const std::vector<std::pair<std::string, std::string>>& members,
               std::int64_t mtime = 794188800) {
    std::filesystem::path p = dir.path() / "cd" / relative;
    std::filesystem::create_directories(p.parent_path());
    int errorCode = 0;
    zip_t* z = zip_open(p.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &errorCode);
    ASSERT_NE(z, nullptr);
    for (const auto& [name, bytes] : members) {
      // libzip keeps the buffer until zip_close; the copies live in kept.
      kept.push_back(bytes);
      zip_source_t* src = zip_source_buffer(z, kept.back().data(), kept.back().size(), 0);
      ASSERT_GE(zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE), 0);
    }
    ASSERT_EQ(zip_close(z), 0);
    kept.clear();
    setTime("cd/" + relative, mtime);
  }
  // The disc of drive E: made into an image of this kind (afresh each
  // time, from the tree as it is now), and drive E: linked to it.
  std::filesystem::path imageDrive(IsoKind kind = IsoKind::rockRidge) {
    std::filesystem::path iso = dir.path() / "images" / ("disc" + std::to_string(++images) + ".iso");
    std::filesystem::create_directories(iso.parent_path());
    std::string why;
    EXPECT_TRUE(makeIso(dir.path() / "cd", iso, kind, &why)) << why;
    linkDrive(iso);
    return iso;
  }
  // Drive E: linked to target.
  void linkDrive(const std::filesystem::path& target) {
    std::filesystem::remove(dir.path() / "dosdevices/e:");
    std::filesystem::create_symlink(target, dir.path() / "dosdevices/e:");
  }
  std::string desc(const std::string& relative) const { return dir.read("HOME/DESC1/" + relative); }

  std::string out, err;
  std::deque<std::string> kept;
  int images = 0;
};

inline std::string readWholeFileForCheck(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace kestamor::test
