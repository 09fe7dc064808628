#pragma once
// A door ready for a download: a home directory with its work directory, a
// disc linked as drive E:, and a sender and child runner that record what
// they were asked to do.
#include <filesystem>
#include <string>
#include <vector>

#include "core/tag_list.h"
#include "download/download_run.h"
#include "support/door_fixture.h"

namespace kestamor::test {

struct SendCall {
  std::string name;
  TransferMode mode;
  int batchFiles;
};

struct ChildCall {
  std::vector<std::string> argv;
  ChildOptions options;
};

class DownloadFixture : public DoorFixture {
 public:
  explicit DownloadFixture(bool remote = true);

  // Puts a file on the disc in directory 001A and tags it (the 12-character
  // name field, as the listing stores it).
  void discFile(const std::string& name, const std::string& bytes);
  void tag(const std::string& name, std::int32_t size);
  std::string entryFor(const std::string& name) const;

  std::string home() const { return dir.str() + "/HOME"; }
  std::string work() const { return home() + "/WORK1"; }
  std::string errorLog() const { return dir.read("HOME/ERROR.LOG"); }

  // Runs the download manager with the recording services.
  void run(std::int16_t descMode);

  DownloadServices services;
  std::vector<SendCall> sends;
  std::vector<TransferResult> sendResults;  // by call; complete past the end
  std::vector<ChildCall> children;
  std::function<void()> duringChild;        // what the caller's side does meanwhile
  int childStatus = 0;                      // what the recorded child returns
};

}  // namespace kestamor::test
