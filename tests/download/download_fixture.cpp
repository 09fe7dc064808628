/*
 * Lays out a home, a disc and its drive link in the fixture's directory and fills the door's call
 * data. It also swaps the sending and child-running services for lambdas that record each request
 * and answer from values the test has set. A test tags files, sets those answers, calls run and
 * then reads the records.
 */
#include "download/download_fixture.h"

#include "download/download_window.h"

namespace kestamor::test {

DownloadFixture::DownloadFixture(bool remote) : DoorFixture(remote) {
  std::filesystem::create_directories(dir.path() / "HOME");
  std::filesystem::create_directories(dir.path() / "DISC" / "001A");
  std::filesystem::create_directories(dir.path() / "dosdevices");
  // A relative link target is resolved from the link's own directory, so "../DISC" leads from
  // dosdevices to the DISC beside it.
  std::filesystem::create_directory_symlink("../DISC", dir.path() / "dosdevices" / "e:");
  Door& d = *door;
  d.config.homeDir = home();
  d.call.workDir = work();
  d.call.userName = "JOHN DOE";
  d.call.lineSpeed = "19200";
  d.call.port = 2;
  d.call.filesAvailable = 10;
  d.call.bytesAvailable = "5000000";
  services.sendFile = [this](Door&, std::string_view name, TransferMode mode, int batchFiles) {
    sends.push_back({std::string(name), mode, batchFiles});
    // The call has already been recorded, so the first one has index 0 and takes sendResults[0].
    std::size_t i = sends.size() - 1;
    return i < sendResults.size() ? sendResults[i] : TransferResult::complete;
  };
  services.runChild = [this](const std::vector<std::string>& argv, const ChildOptions& options, std::string*) {
    children.push_back({argv, options});
    if (duringChild) duringChild();
    return childStatus;
  };
}

void DownloadFixture::discFile(const std::string& name, const std::string& bytes) {
  dir.write("DISC/001A/" + name, bytes);
}

std::string DownloadFixture::entryFor(const std::string& name) const {
  std::string field = name;
  // Short names are padded only: "A.ZIP" gets seven blanks, while a name over 12 characters stays
  // whole.
  if (field.size() < 12) field.resize(12, ' ');
  return "E:\\001A\\" + field;
}

void DownloadFixture::tag(const std::string& name, std::int32_t size) {
  // No file is created here; a test that needs its bytes calls discFile too.
  door->tags.entries.push_back(entryFor(name));
  door->tags.byteTotal += size;
}

void DownloadFixture::run(std::int16_t descMode) { runDownload(*door, door->tags, descMode, services); }

}  // namespace kestamor::test
