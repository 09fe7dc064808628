#pragma once
// A small catalogue library in a temporary start directory, and a door set
// up to browse it: home directory C:\HOME, CDs on drive E: (dosdevices/e:).
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "catalog/catalogue.h"
#include "screens/cd_selection.h"
#include "screens/directory_list.h"
#include <gtest/gtest.h>

#include "support/door_fixture.h"

namespace kestamor::test {

inline std::string cdLine(const std::string& title, char offLine, const std::string& level,
                          const std::string& path = "E:\\") {
  std::string line = title;
  line.resize(32, ' ');
  line += offLine;
  line += ' ';
  std::string lv = level;
  if (lv.size() < 4) lv.insert(0, 4 - lv.size(), ' ');
  return line + lv + " " + path;
}

// Lines joined with CR LF, the last one ended too.
inline std::string crlfLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

// A file line laid out in the columns of a file list.
inline std::string fileLine(const std::string& name, const std::string& size, const std::string& date,
                            const std::string& description) {
  std::string n = name;
  n.resize(12, ' ');
  std::string s = size;
  if (s.size() < 8) s.insert(0, 8 - s.size(), ' ');
  return n + " " + s + "  " + date + "  " + description;
}

inline std::string continuation(const std::string& text) { return std::string(31, ' ') + "| " + text; }

class Library : public DoorFixture {
 public:
  explicit Library(bool remote = true) : DoorFixture(remote) {
    Door& d = *door;
    d.config.homeDir = "C:\\HOME";
    d.config.descMode = 1;
    d.config.sysopLevel = "100";
    d.config.localWorkDir = "C:\\LOCALWRK";
    d.call.securityLevel = "10";
    d.call.nodeNumber = " 3 ";
    d.call.ansiColour = false;
    d.call.filesAvailable = 25;
    d.call.bytesAvailable = "99999000";
    d.call.userName = "JOHN CALLER";
    std::filesystem::create_directories(dir.path() / "HOME");
    std::filesystem::create_directories(dir.path() / "cd");
    std::filesystem::create_directories(dir.path() / "dosdevices");
    std::filesystem::create_directory_symlink(dir.path() / "cd", dir.path() / "dosdevices" / "e:");
    std::filesystem::create_directory_symlink(dir.path(), dir.path() / "dosdevices" / "c:");
  }

  // CD n of the table (the count grows to n).
  void addCd(int n, const std::string& text, bool withDescDir = true) {
    door->config.cdLines[static_cast<std::size_t>(n)] = text;
    if (door->config.cdCount < n) door->config.cdCount = static_cast<std::int16_t>(n);
    if (withDescDir) std::filesystem::create_directories(dir.path() / ("HOME/DESC" + std::to_string(n)));
  }
  void writeDesc(int cd, const std::string& name, const std::string& bytes) {
    dir.write("HOME/DESC" + std::to_string(cd) + "/" + name, bytes);
  }
  // A file the door wrote, found the way the door finds it (any case).
  std::string doorFile(const std::string& dosPath) const {
    std::string real = door->fs.resolve(dosPath);
    if (real.empty()) return {};
    std::ifstream in(real, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string errorLog() const { return doorFile("C:\\HOME\\ERROR.LOG"); }
  // Whether ERROR.LOG holds this line.
  ::testing::AssertionResult logged(const std::string& text) const {
    if (errorLog().find(text + "\r\n") != std::string::npos) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "ERROR.LOG lacks \"" << text << "\": " << errorLog();
  }

  // Picks CD `digit` of menu page `page` the way the CD menu hands it over.
  Entry pick(int page, char digit) {
    door->menu.page = static_cast<std::int16_t>(page);
    door->term.entryField = std::string(1, digit);
    return selectCd(*door);
  }
  // Runs the catalogue's screens as the main flow would, until they hand
  // back to the CD menu.
  Entry browseFrom(Entry e) {
    while (e == Entry::selectCd || e == Entry::loadDirectoryList)
      e = e == Entry::selectCd ? selectCd(*door) : loadDirectoryList(*door);
    return e;
  }
};

// How often needle occurs in hay.
inline int countOf(const std::string& hay, const std::string& needle) {
  int n = 0;
  for (std::size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + needle.size())) ++n;
  return n;
}

}  // namespace kestamor::test
