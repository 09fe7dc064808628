#pragma once
// The real peers the scenario tests call with: programs callers really use
// (a terminal's transfer program, the terminal itself), built from the
// source kept beside the project into the build tree when the tests are
// built. A clone without that source skips their tests; a peer that did not
// build fails them, with its build log.
#include <string>

namespace kestamor::test {

struct RealPeer {
  enum class State { ready, absent, broken };
  State state = State::absent;
  std::string path;  // the program, when ready
  std::string why;   // otherwise: what to say when skipping or failing
};

// name: "sexyz" or "syncterm".
RealPeer findRealPeer(const std::string& name);

}  // namespace kestamor::test

// Skips the test when the peers' source is not there, fails it when the peer
// did not build; else `var` holds the peer's program.
#define KESTAMOR_REAL_PEER(var, name)                                                      \
  const ::kestamor::test::RealPeer var = ::kestamor::test::findRealPeer(name);             \
  if (var.state == ::kestamor::test::RealPeer::State::absent) GTEST_SKIP() << var.why;     \
  ASSERT_EQ(var.state, ::kestamor::test::RealPeer::State::ready) << var.why
