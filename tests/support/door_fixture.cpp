/*
 * Gives each test its own directory on disk and a door wired to the fake clock, console and line,
 * with the line handed to the door only for a remote call.
 */
#include "support/door_fixture.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kestamor::test {

// mkdtemp replaces the X's in place, so templ holds the real path afterwards.
TempDir::TempDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "kestamor-test-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Files a test made read-only must not stop the clean-up.
  for (auto& e : std::filesystem::recursive_directory_iterator(path_, ec))
    std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

void TempDir::write(const std::string& relative, const std::string& bytes) const {
  std::filesystem::path p = path_ / relative;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

// A missing file reads as an empty string; exists() tells the two apart.
std::string TempDir::read(const std::string& relative) const {
  std::ifstream in(path_ / relative, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool TempDir::exists(const std::string& relative) const { return std::filesystem::exists(path_ / relative); }

// line and script take the raw pointer before ownership moves to the door, so a test can still
// reach the line through them.
DoorFixture::DoorFixture(bool remote)
    : spareLine_(std::make_unique<FakeLine>()), line(spareLine_.get()), script(clock, *line, console) {
  door = std::make_unique<Door>(console, clock, script, dir.str());
  door->call.local = !remote;
  if (remote) door->attachLine(std::move(spareLine_));
}

std::string DoorFixture::takeSent() {
  std::string s;
  s.swap(line->sent);
  return s;
}

}  // namespace kestamor::test
