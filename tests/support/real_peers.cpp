/*
 * Sorts a peer by the files present: absent without the source's build.sh, ready if the built
 * program is executable, otherwise broken. The source is checked first, so a program left in the
 * build tree does not count once its source is gone.
 */
#include "support/real_peers.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace kestamor::test {

namespace fs = std::filesystem;

RealPeer findRealPeer(const std::string& name) {
  RealPeer peer;
  const fs::path source = fs::path(KESTAMOR_SOURCE_DIR) / ".." / "shared" / "peers";
  const fs::path built = fs::path(KESTAMOR_PEERS_DIR) / name / name;
  if (!fs::exists(source / "build.sh")) {
    peer.why = "the real peers' source (" + source.lexically_normal().string() +
               ") is not there: no test with " + name;
    return peer;
  }
  if (::access(built.c_str(), X_OK) == 0) {
    peer.state = RealPeer::State::ready;
    peer.path = built.string();
    return peer;
  }
  peer.state = RealPeer::State::broken;
  // Without a .failed file text stays empty, and the message just closes its bracket.
  std::ifstream failed(fs::path(KESTAMOR_PEERS_DIR) / (name + ".failed"));
  std::stringstream text;
  text << failed.rdbuf();
  peer.why = name + " was not built into " + built.parent_path().string() + " (the build of the tests builds it" +
             (text.str().empty() ? ")" : "): " + text.str());
  return peer;
}

}  // namespace kestamor::test
