#pragma once
// A Door on the fakes, in a fresh temporary start directory.
#include <filesystem>
#include <memory>
#include <string>

#include "core/door.h"
#include "support/fakes.h"

namespace kestamor::test {

// A temporary directory removed again at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  // Writes a file (creating its folders) with exactly these bytes.
  void write(const std::string& relative, const std::string& bytes) const;
  std::string read(const std::string& relative) const;
  bool exists(const std::string& relative) const;

 private:
  std::filesystem::path path_;
};

class DoorFixture {
 public:
  explicit DoorFixture(bool remote = true);

  TempDir dir;
  FakeClock clock;
  FakeConsole console;

 private:
  std::unique_ptr<FakeLine> spareLine_;

 public:
  // The caller's line; owned by the door in a remote call, never attached
  // (and so never sent to) in a local one.
  FakeLine* line;
  Script script;
  std::unique_ptr<Door> door;

  // Runs fn until the call ends; true when it ended (CallEnded).
  template <class Fn>
  bool runUntilEnd(Fn&& fn) {
    try {
      fn();
    } catch (const CallEnded&) {
      return true;
    }
    return false;
  }
  // For a fixture built without a line (remote false): hands over the line so
  // that the door under test can open it itself (start-up); `line` and the
  // script keep pointing at it. Null once taken or when already attached.
  std::unique_ptr<FakeLine> takeLine() { return std::move(spareLine_); }
  // Every byte sent to the caller so far, and forget them.
  std::string takeSent();
  // Text of local screen row r (80 characters).
  std::string row(int r) const { return door->term.screen.rowText(r); }
};

}  // namespace kestamor::test
