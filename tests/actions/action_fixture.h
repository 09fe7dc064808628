#pragma once
// A call ready for the file actions: a caller, a home directory, and CD 1
// whose path on the disc is E:\ and whose description directory is DESC1.
#include <string>

#include "support/door_fixture.h"

namespace kestamor::test {

inline const std::string kBlanks78(78, ' ');

// A line of the CD table: title (32), off-line flag, blank, security level
// (4), blank, path on the disc.
inline std::string cdLine(const std::string& title, bool offLine, const std::string& path) {
  std::string line = title;
  line.resize(32, ' ');
  line += offLine ? "1" : " ";
  line += "   10 ";
  line += path;
  return line;
}

class ActionFixture : public DoorFixture {
 public:
  explicit ActionFixture(bool remote = true, bool offLine = false) : DoorFixture(remote) {
    Door& d = *door;
    d.config.homeDir = dir.str();
    d.call.userName = "JOHN DOE";
    d.call.filesAvailable = 9999;
    d.call.bytesAvailable = "99999000";
    d.config.cdLines[1] = cdLine("Games Galore", offLine, "E:\\");
    d.config.cdLines[2] = cdLine("More Games", offLine, "F:\\");
    d.config.cdCount = 2;
    d.browse.cdNumber = 1;
    d.browse.offLine = offLine;
    d.browse.descDir = dir.str() + "/DESC1";
    clock.setLocalTime(1995, 3, 3, 14, 5, 9);
  }
  std::string log(const std::string& name) const { return dir.read(name); }
};

}  // namespace kestamor::test
