#pragma once
// A whole call on the fakes, sitting at the CD menu: a catalogue of n CDs,
// the entry table installed, the minute timer running, and time enough that
// only what a test sets up ends the call.
#include <map>
#include <string>
#include <vector>

#include "support/door_fixture.h"

namespace kestamor::test {

class MenuCall : public DoorFixture {
 public:
  explicit MenuCall(int cds = 6, bool remote = true);
  // Runs the main flow from menuEntry; true when the call ended.
  bool run();
  // Every transmit as one string, from now on.
  void recordTransmits();
  std::vector<std::string> transmits;
  // The remote bytes sent since the last call of this (or since the start).
  std::string sentSinceMark();
  void mark() { mark_ = line->sent.size(); }
  // The caller's time, as the drop files would give it.
  void setTime(int limit, int left);
  // The board's DOOR.SYS as the door read it at start: line n holds "Dn",
  // line 19 (minutes left on the board) holds "1000".
  static std::string originalDoorSys();
  // The same with these lines changed.
  static std::string doorSysWith(const std::map<int, std::string>& lines);
  // Line n of DOOR.SYS as it is on disc now.
  std::string doorSysLine(int n) const;
  // Lines of ERROR.LOG holding this text.
  int errorLogLinesWith(const std::string& text) const;

 private:
  std::size_t mark_ = 0;
};

std::string blanks(int n);
// The four strings that clear the caller's screen at the end of a call.
std::string endClear();

}  // namespace kestamor::test
