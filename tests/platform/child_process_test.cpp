#include "platform/os/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/line_test_util.h"
#include "platform/line/serial_port.h"
#include "platform/os/signals.h"
#include "support/door_fixture.h"
#include "support/processes.h"

namespace kestamor {
namespace {

using test::TempDir;

// Runs argv with its output (and errors) into a file; returns what it wrote.
struct ChildRun {
  int status;
  std::string output;
  std::string error;
};

ChildRun runCaptured(const std::vector<std::string>& argv, const std::string& dir, int stdinFd = -1) {
  TempDir out;
  std::string path = out.str() + "/out";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ChildOptions o;
  o.directory = dir;
  o.stdinFd = stdinFd;
  o.stdoutFd = fd;
  ChildRun r;
  r.status = runChild(argv, o, &r.error);
  ::close(fd);
  r.output = out.read("out");
  return r;
}

TEST(ChildProcessTest, ShellCharactersInArgumentsRunNothing) {
  TempDir dir;
  const std::vector<std::string> args = {
      "a; touch INJ1", "$(touch INJ2)", "`touch INJ3`", "| touch INJ4", "&& touch INJ5", "> INJ6", "*", "'\"\\",
  };
  std::vector<std::string> argv = {"printf", "[%s]\\n"};
  argv.insert(argv.end(), args.begin(), args.end());
  ChildRun r = runCaptured(argv, dir.str());
  ASSERT_EQ(r.status, 0) << r.error;
  std::string expected;
  for (const std::string& a : args) expected += "[" + a + "]\n";
  EXPECT_EQ(r.output, expected);
  for (const char* f : {"INJ1", "INJ2", "INJ3", "INJ4", "INJ5", "INJ6"}) EXPECT_FALSE(dir.exists(f)) << f;
}

TEST(ChildProcessTest, RunsInTheGivenDirectoryWithTheGivenDescriptors) {
  TempDir dir, in;
  in.write("keys", "line from the caller\n");
  int inFd = ::open((in.str() + "/keys").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(inFd, 0);
  ChildRun r = runCaptured({"/bin/sh", "-c", "pwd; cat; echo to-stderr >&2; exit 7"}, dir.str(), inFd);
  ::close(inFd);
  EXPECT_EQ(r.status, 7) << r.error;
  EXPECT_EQ(r.output, std::filesystem::canonical(dir.path()).string() + "\nline from the caller\nto-stderr\n");
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_NE(std::string(cwd), dir.str());  // the door's own directory did not move
}

TEST(ChildProcessTest, TheChildGetsOnlyItsThreeDescriptorsAndDefaultSignals) {
  TempDir dir;
  dir.write("f", "");
  // A descriptor the door left without close-on-exec, and an ignored SIGPIPE
  // as the door has it.
  int leaked = ::open((dir.str() + "/f").c_str(), O_RDONLY);
  ASSERT_GE(leaked, 3);
  struct sigaction ign {}, old {};
  ign.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ign, &old);
  std::string script = "test -e /proc/self/fd/" + std::to_string(leaked) +
                       " && echo leaked || echo closed; grep SigIgn /proc/self/status";
  ChildRun r = runCaptured({"/bin/sh", "-c", script}, dir.str());
  ::sigaction(SIGPIPE, &old, nullptr);
  ::close(leaked);
  ASSERT_EQ(r.status, 0) << r.error;
  EXPECT_EQ(r.output.substr(0, 7), "closed\n") << r.output;
  std::size_t at = r.output.find("SigIgn:");
  ASSERT_NE(at, std::string::npos);
  unsigned long long ignored = std::strtoull(r.output.c_str() + at + 7, nullptr, 16);
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << r.output;
}

TEST(ChildProcessTest, FailuresToStartAreReportedNotRun) {
  TempDir dir;
  struct Case {
    std::vector<std::string> argv;
    std::string directory;
    std::string errorPart;
  };
  const Case cases[] = {
      {{}, "", "nothing to run"},
      {{"/nonexistent/zup"}, "", "cannot run /nonexistent/zup"},
      {{"kestamor-no-such-program"}, "", "cannot run kestamor-no-such-program"},
      {{"/bin/true"}, dir.str() + "/missing", "cannot enter"},
  };
  for (const Case& c : cases) {
    std::string error;
    ChildOptions o;
    o.directory = c.directory;
    EXPECT_EQ(runChild(c.argv, o, &error), -1);
    EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
  }
}

TEST(ChildProcessTest, ASignalThatEndsTheChildGivesItsNumberAbove128) {
  std::string error;
  EXPECT_EQ(runChild({"/bin/sh", "-c", "kill -TERM $$"}, {}, &error), 128 + SIGTERM) << error;
}

// A program serving the caller (ZUP.BAT) that neither reads the line nor
// ends: when the line hangs up, runChild returns and nothing of the program
// is left, its own children included. The line here is a pty whose far end
// is closed by a helper thread once the program's child is running.
TEST(ChildProcessTest, AHangUpOfTheWatchedLineStopsTheWholeProgram) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  int report[2];
  ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);

  pid_t grandchild = -1;
  int grandchildExit = -1;
  std::thread caller([&] {
    // The program says its child's number; then the caller hangs up.
    std::string text;
    std::int64_t end = test::monoMs() + test::kDeadlineMs;
    while (text.find('\n') == std::string::npos && test::monoMs() < end) {
      pollfd p{report[0], POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(end - test::monoMs())) <= 0) continue;
      char buf[64];
      ssize_t n = ::read(report[0], buf, sizeof buf);
      if (n <= 0) break;
      text.append(buf, static_cast<std::size_t>(n));
    }
    if (!text.empty()) grandchild = static_cast<pid_t>(std::atoi(text.c_str()));
    if (grandchild > 0) grandchildExit = static_cast<int>(::syscall(SYS_pidfd_open, grandchild, 0));
    ::close(master);
  });
  ChildOptions o;
  o.stdinFd = slave;
  o.stdoutFd = report[1];
  o.hangupFd = slave;
  std::string error;
  int status = runChild({"/bin/sh", "-c", "sleep 20 </dev/null >/dev/null 2>&1 & echo $!; wait; echo ended"}, o, &error);
  caller.join();
  ::close(report[1]);
  EXPECT_EQ(status, 128 + SIGHUP) << error;
  EXPECT_EQ(test::readFor(report[0], 100, 0), "") << "the program ran on past the hang-up";
  ASSERT_GT(grandchild, 0);
  ASSERT_GE(grandchildExit, 0);
  pollfd p{grandchildExit, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, test::kDeadlineMs), 1) << "the program's own child is still running";
  ::close(grandchildExit);
  ::close(report[0]);
  ::close(slave);
}

// Whether the process behind pidFd ends within the deadline.
bool endsSoon(int pidFd) {
  pollfd p{pidFd, POLLIN, 0};
  return ::poll(&p, 1, test::kDeadlineMs) == 1;
}

// A batch file that sends its program to the background and returns
// (`... & exit 0`): what it left in its group goes when it ends.
TEST(ChildProcessTest, WhatTheProgramLeftRunningGoesWhenItEnds) {
  test::Pty line = test::openPty();
  ASSERT_FALSE(line.slave.empty());
  int slave = ::open(line.slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  TempDir out;
  int report = ::open((out.str() + "/pid").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ChildOptions o;
  o.stdinFd = slave;
  o.stdoutFd = report;
  o.hangupFd = slave;
  std::string error;
  // The job ignores SIGHUP, as nohup would make it: the grace time ends it.
  int status = runChild({"/bin/sh", "-c", "trap '' HUP; sleep 20 </dev/null >/dev/null 2>&1 & echo $!; exit 0"}, o, &error);
  ::close(report);
  EXPECT_EQ(status, 0) << error;
  pid_t job = static_cast<pid_t>(std::atoi(out.read("pid").c_str()));
  ASSERT_GT(job, 0);
  int jobFd = static_cast<int>(::syscall(SYS_pidfd_open, job, 0));
  // Gone already (pidfd_open fails for a reaped process) or ending now.
  if (jobFd >= 0) {
    EXPECT_TRUE(endsSoon(jobFd)) << "the background job outlived its batch file";
    ::close(jobFd);
  }
  ::close(slave);
  ::close(line.master);
}

// SIGTERM or SIGHUP to the door while the program runs (the board stops the
// door, or hangs up): the program's whole group goes at once and runChild
// returns, as for a hang-up of the line. Runs in a child process, which
// takes the signals as the door does.
TEST(ChildProcessTest, AHangUpSignalStopsTheWholeProgram) {
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGHUP");
    test::Pty line = test::openPty();
    ASSERT_FALSE(line.slave.empty());
    TempDir out;
    const std::string pidFile = out.str() + "/pid";
    pid_t door = ::fork();
    if (door == 0) {
      installSignalWatch();
      int slave = ::open(line.slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
      int report = ::open(pidFile.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      ChildOptions o;
      o.stdinFd = slave;
      o.stdoutFd = report;
      o.hangupFd = slave;
      std::string error;
      // The program starts a job, then the signal comes to the door.
      std::string script = "sleep 20 </dev/null >/dev/null 2>&1 & echo $!; kill -" + std::to_string(sig) +
                           " $PPID; wait; echo ended";
      int status = runChild({"/bin/sh", "-c", script}, o, &error);
      ::_exit(status == 128 + SIGHUP && hangupSignalled() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(door, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::string written = out.read("pid");
    EXPECT_EQ(written.find("ended"), std::string::npos) << "the program ran on past the signal";
    pid_t job = static_cast<pid_t>(std::atoi(written.c_str()));
    ASSERT_GT(job, 0);
    int jobFd = static_cast<int>(::syscall(SYS_pidfd_open, job, 0));
    if (jobFd >= 0) {
      EXPECT_TRUE(endsSoon(jobFd)) << "the program's job outlived the signal";
      ::close(jobFd);
    }
    ::close(line.master);
  }
}

// A line over a socket pair: the door's end with or without the telnet
// layer, the caller's end for the test, and for a layered line the relay a
// program is run through.
class ChildProcessRelayTest : public ::testing::Test {
 protected:
  void open(TelnetMode mode) {
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv_), 0);
    std::string why;
    line = openFdLine(sv_[0], sv_[0], mode, &why);
    ASSERT_TRUE(line) << why;
    relay = line->childRelay();
    if (relay) options.relay = &*relay;
  }
  void TearDown() override {
    line.reset();
    for (int fd : sv_)
      if (fd >= 0) ::close(fd);
  }
  int callerEnd() const { return sv_[1]; }
  // The caller is gone.
  void hangUpCaller() {
    ::close(sv_[1]);
    sv_[1] = -1;
  }

  std::unique_ptr<Line> line;
  std::optional<LineRelay> relay;
  ChildOptions options;

 private:
  int sv_[2] = {-1, -1};
};

// A telnet line: the program gets a socket of its own, and every byte goes
// through the line's layer both ways (0xFF doubled to the caller, the
// caller's doubled 0xFF one byte for the program); the relay ends with the
// program although the caller stays on line.
TEST_F(ChildProcessRelayTest, ATelnetLineIsRelayedThroughItsLayer) {
  open(TelnetMode::kOn);
  ASSERT_TRUE(relay.has_value());
  // The caller's bytes: x, 0xFF (doubled), y, and a telnet command that is
  // no data (IAC NOP).
  ASSERT_TRUE(test::writeAll(callerEnd(), std::string("x\xFF\xFFy\xFF\xF1", 6)));
  std::string error;
  // Echoes the three data bytes with an 0xFF of its own after them.
  int status = runChild({"/bin/sh", "-c", "head -c 3; printf '\\377.'"}, options, &error);
  EXPECT_EQ(status, 0) << error;
  EXPECT_EQ(test::readFor(callerEnd(), 7), std::string("x\xFF\xFFy\xFF\xFF.", 7));
}

// The caller hangs up in the middle of a relayed transfer: the program's
// group goes at once, as on a line handed over whole, and the line is gone.
TEST_F(ChildProcessRelayTest, AHangUpOfARelayedLineStopsTheProgram) {
  open(TelnetMode::kOn);
  ASSERT_TRUE(relay.has_value());
  line->setCarrierWatch(2);
  hangUpCaller();  // before the program has said a word
  std::string error;
  EXPECT_EQ(runChild({"/bin/sh", "-c", "sleep 20"}, options, &error), 128 + SIGHUP) << error;
  EXPECT_TRUE(line->carrierLost());
}

// A program that closes its standard input and output and runs on: its end
// of the socket reports a hang-up on every look, and the relay must stop
// looking rather than spin until the program ends.
TEST_F(ChildProcessRelayTest, ARelayUsesNoTimeWhileTheProgramHasClosedItsEnd) {
  open(TelnetMode::kOn);
  ASSERT_TRUE(relay.has_value());
  rusage before{}, after{};
  ::getrusage(RUSAGE_SELF, &before);
  std::string error;
  EXPECT_EQ(runChild({"/bin/sh", "-c", "exec 0<&- 1>&- 2>&-; sleep 2"}, options, &error), 0) << error;
  ::getrusage(RUSAGE_SELF, &after);
  auto ms = [](const rusage& r) {
    return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000 + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1000;
  };
  // Waiting costs next to nothing; a loop that never blocks burns most of
  // the two seconds however busy the machine is.
  EXPECT_LT(ms(after) - ms(before), 300);
}

// A raw line needs no relay: the program takes its descriptors.
TEST_F(ChildProcessRelayTest, OnlyALineWithALayerAsksForARelay) {
  open(TelnetMode::kOff);
  EXPECT_FALSE(relay.has_value());
}

// Without a watched line the program keeps the door's process group (the
// operator's shell must stay in the console's foreground).
TEST(ChildProcessTest, AnUnwatchedProgramStaysInTheDoorsProcessGroup) {
  TempDir dir;
  ChildRun r = runCaptured({"/bin/sh", "-c", "ps -o pgid= -p $$"}, dir.str());
  ASSERT_EQ(r.status, 0) << r.error;
  EXPECT_EQ(std::atoi(r.output.c_str()), ::getpgrp());
}

// A program given nothing of the door's (the archive decoder): its own
// environment only, /dev/null for its standard descriptors, its limits, and
// a signal told apart from an exit status of the same number.
TEST(ChildProcessTest, AnIsolatedProgramGetsOnlyWhatItsOptionsGiveIt) {
  TempDir dir;
  ChildOptions o;
  o.directory = dir.str();
  o.nullStdio = true;
  o.environment = {"PATH=/usr/bin:/bin", "ONLY=this"};
  o.limits = {.fileBytes = 4096, .noCoreFile = true};
  o.wallMs = 60000;
  ChildEnd end;
  std::string error;
  const std::string script =
      "env > ENV; n=0; for f in 0 1 2; do [ /proc/$$/fd/$f -ef /dev/null ] && n=$((n+1)); done; echo $n > NULLS; "
      "ulimit -c > CORE; exit 153";
  EXPECT_EQ(runChild({"/bin/sh", "-c", script}, o, &error, &end), 153) << error;
  EXPECT_FALSE(end.signalled);
  std::string env = dir.read("ENV");
  EXPECT_NE(env.find("ONLY=this"), std::string::npos) << env;
  EXPECT_EQ(env.find("HOME="), std::string::npos) << env;
  EXPECT_EQ(dir.read("NULLS"), "3\n") << "standard input, output and error on /dev/null";
  EXPECT_EQ(dir.read("CORE"), "0\n");

  // Writing past the file limit ends it by SIGXFSZ.
  EXPECT_EQ(runChild({"/bin/sh", "-c", "head -c 100000 /dev/zero > BIG; kill -XFSZ $$"}, o, &error, &end),
            128 + SIGXFSZ);
  EXPECT_TRUE(end.signalled);
  EXPECT_EQ(end.signal, SIGXFSZ);
  EXPECT_LE(std::filesystem::file_size(dir.path() / "BIG"), 4096u);
  // A bare name cannot be looked up in an environment of its own choosing.
  EXPECT_EQ(runChild({"sh", "-c", "true"}, o, &error), -1);
  EXPECT_NE(error.find("no full path for sh"), std::string::npos) << error;
}

// A bounded program runs only while the checkpoint lets it: an exception
// from it takes the program's whole group down before it goes on.
TEST(ChildProcessTest, ABoundedProgramsGroupGoesWhenTheCheckpointThrows) {
  TempDir dir;
  ChildOptions o;
  o.directory = dir.str();
  o.nullStdio = true;
  // The call ends once the program has started its background job.
  int background = -1;
  o.whileWaiting = [&] {
    if (!dir.exists("BG") || dir.read("BG").find('\n') == std::string::npos) return;
    background = static_cast<int>(::syscall(SYS_pidfd_open, std::stoi(dir.read("BG")), 0));
    throw std::runtime_error("carrier lost");
  };
  std::string error;
  EXPECT_THROW(runChild({"/bin/sh", "-c", "sleep 1000 & echo $! > BG; sleep 1000"}, o, &error), std::runtime_error);
  ASSERT_GE(background, 0);
  EXPECT_TRUE(endsSoon(background)) << "the group's background job still runs";
  ::close(background);

  // Past its wall bound it is killed, whatever the checkpoint says.
  o.whileWaiting = nullptr;
  o.wallMs = 100;
  ChildEnd end;
  EXPECT_EQ(runChild({"/bin/sh", "-c", "sleep 1000"}, o, &error, &end), 128 + SIGKILL);
  EXPECT_EQ(end.signal, SIGKILL);
}

}  // namespace
}  // namespace kestamor
