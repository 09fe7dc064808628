// The node's monitor socket on real UNIX sockets: who may connect, what a
// monitor is sent, whose keys count, and that no monitor can hold the door up.
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/line_test_util.h"
#include "platform/monitor/monitor_server.h"
#include "support/door_fixture.h"

namespace kestamor {
namespace {

using namespace monitor;

int connectTo(const std::string& path) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Whether the server has something to do, without waiting.
bool ready(const MonitorServer& server) {
  pollfd p{server.pollFd(), POLLIN, 0};
  return ::poll(&p, 1, 0) == 1;
}

// A monitor as kestamor-spy is one: it reads frames and sends keys.
class Monitor {
 public:
  explicit Monitor(const std::string& path) : fd(connectTo(path)) {}
  ~Monitor() {
    if (fd >= 0) ::close(fd);
  }
  // Every frame that has arrived (none when nothing is waiting).
  std::vector<Frame> frames() {
    reader.feed(test::readWaiting(fd));
    std::vector<Frame> out;
    while (auto f = reader.next()) out.push_back(*f);
    return out;
  }
  void key(const std::string& k) { send(frame(kKey, k)); }
  void send(const std::string& bytes) { ASSERT_TRUE(test::writeAll(fd, bytes)); }
  // Whether the door has closed this monitor's connection.
  bool closedByDoor() {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) != 1) return false;
    char c;
    while (::recv(fd, &c, 1, MSG_DONTWAIT) > 0) {
    }
    return ::recv(fd, &c, 1, MSG_DONTWAIT) == 0;
  }
  int fd;
  FrameReader reader;
};

class MonitorServerTest : public testing::Test {
 protected:
  void SetUp() override {
    path = (dir.path() / "NODE1.sock").string();
    server = MonitorServer::open(path, &failure);
    ASSERT_TRUE(server) << failure.why;
    server->info = [] { return std::string("SAMPLE CALLER\t2\t45"); };
  }
  test::TempDir dir;
  std::string path;
  MonitorServer::OpenFailure failure;
  std::unique_ptr<MonitorServer> server;
  ScreenModel screen;
};

TEST_F(MonitorServerTest, TheSocketIsTheDoorUsersAloneAndQuietWithoutMonitors) {
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  server->publish(screen);
  EXPECT_FALSE(ready(*server)) << "no monitor: nothing wakes the door";
  server.reset();
  EXPECT_NE(::access(path.c_str(), F_OK), 0) << "the socket goes with the door";
}

TEST_F(MonitorServerTest, ANewMonitorGetsTheCallTheScreenAndTheKeyboard) {
  writeVideo(screen, "Enter CD number:", 21, 6, 0x0E);
  server->publish(screen);
  Monitor first(path);
  ASSERT_TRUE(ready(*server)) << "a connecting monitor wakes the door";
  server->service();
  std::vector<Frame> got = first.frames();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].type, kInfo);
  EXPECT_EQ(got[0].payload, "SAMPLE CALLER\t2\t45");
  ScreenModel shown;
  ASSERT_TRUE(applyScreen(shown, got[1].type, got[1].payload));
  EXPECT_EQ(shown, screen);
  EXPECT_EQ(got[2].type, kTyping);
  EXPECT_EQ(got[2].payload, "\1");

  Monitor second(path);
  server->service();
  got = second.frames();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[2].payload, std::string(1, '\0')) << "the second only watches";

  // A change reaches both as the changed cells.
  writeVideo(screen, "1", 21, 23, 0x0F);
  server->publish(screen);
  for (Monitor* m : {&first, &second}) {
    got = m->frames();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].type, kChanges);
    ASSERT_TRUE(applyScreen(shown, got[0].type, got[0].payload));
  }
  EXPECT_EQ(shown, screen);
  EXPECT_FALSE(ready(*server));
}

TEST_F(MonitorServerTest, OnlyTheFirstMonitorTypesUntilItLeaves) {
  auto first = std::make_unique<Monitor>(path);
  Monitor second(path);
  server->service();
  first->frames();
  second.frames();
  first->key("m");
  second.key("q");
  first->key(std::string("\0\x20", 2));
  server->service();
  EXPECT_EQ(server->takeKey(), "m");
  EXPECT_EQ(server->takeKey(), std::string("\0\x20", 2));
  EXPECT_EQ(server->takeKey(), "") << "the watcher's Q went nowhere";

  first.reset();
  ASSERT_TRUE(ready(*server)) << "a monitor's leaving wakes the door";
  server->service();
  EXPECT_EQ(server->monitorCount(), 1u);
  std::vector<Frame> got = second.frames();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].type, kTyping);
  EXPECT_EQ(got[0].payload, "\1");
  second.key("s");
  server->service();
  EXPECT_EQ(server->takeKey(), "s");
}

TEST_F(MonitorServerTest, AMonitorThatSendsAnythingButKeysIsDropped) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"a screen frame", frame(kScreen, "xx")},
      {"a key of three bytes", frame(kKey, "abc")},
      {"an empty key", frame(kKey, "")},
      {"a frame longer than any key", std::string("K\xFF\xFF", 3) + std::string(40, 'x')},
      {"unknown type", frame('Z', "1")},
  };
  for (const auto& [name, bytes] : cases) {
    Monitor m(path);
    server->service();
    m.frames();
    m.send(bytes);
    server->service();
    EXPECT_EQ(server->monitorCount(), 0u) << name;
    EXPECT_TRUE(m.closedByDoor()) << name;
    EXPECT_EQ(server->takeKey(), "") << name;
  }
}

TEST_F(MonitorServerTest, AMonitorThatStopsReadingIsDroppedAndNeverHoldsTheDoorUp) {
  Monitor stuck(path);  // never reads
  Monitor reading(path);
  server->service();
  ScreenModel other;
  for (auto& c : other.cells) c = Cell{'#', 0x1F};
  // Each publish is a whole screen (every cell changes); the stuck monitor's
  // socket fills, then the door's queue for it, and it is let go.
  int publishes = 0;
  while (server->monitorCount() == 2 && publishes < 10000) {
    server->publish(publishes % 2 ? screen : other);
    reading.frames();
    ++publishes;
  }
  EXPECT_EQ(server->monitorCount(), 1u);
  EXPECT_LT(publishes, 10000);
  EXPECT_TRUE(stuck.closedByDoor());
  // The one that reads goes on getting the screen.
  ScreenModel last;
  writeVideo(last, "still here", 1, 1, 0x07);
  server->publish(last);
  std::vector<Frame> got = reading.frames();
  ASSERT_FALSE(got.empty());
}

TEST_F(MonitorServerTest, ASocketLeftByAnEndedDoorIsReplacedALiveOneIsNot) {
  // A second door on the same node while this one runs.
  MonitorServer::OpenFailure busy;
  EXPECT_FALSE(MonitorServer::open(path, &busy));
  EXPECT_TRUE(busy.busy);
  EXPECT_EQ(busy.busyPid, ::getpid());
  EXPECT_EQ(::access(path.c_str(), F_OK), 0) << "the running door's socket stays";

  // A door that ended without removing its socket (killed): bound, never listened on.
  std::string stale = (dir.path() / "NODE2.sock").string();
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, stale.c_str(), sizeof a.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ::close(fd);
  MonitorServer::OpenFailure why;
  auto replaced = MonitorServer::open(stale, &why);
  EXPECT_TRUE(replaced) << why.why;

  // Something else in the way is not the door's to remove.
  std::string file = (dir.path() / "NODE3.sock").string();
  dir.write("NODE3.sock", "not a socket");
  MonitorServer::OpenFailure inTheWay;
  EXPECT_FALSE(MonitorServer::open(file, &inTheWay));
  EXPECT_FALSE(inTheWay.busy);
  EXPECT_NE(inTheWay.why.find("not a socket"), std::string::npos);
  EXPECT_EQ(dir.read("NODE3.sock"), "not a socket");
}

TEST_F(MonitorServerTest, AnotherUserCannotAttach) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  passwd* nobody = ::getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "no user nobody";
  // Runs a connect as nobody; its exit code: 0 refused at connect, 1 the
  // door closed it unread, 2 it got a frame, 3 set-up failed.
  auto tryAsNobody = [&] {
    pid_t pid = ::fork();
    if (pid == 0) {
      if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) ::_exit(3);
      int fd = connectTo(path);
      if (fd < 0) ::_exit(0);
      std::string got = test::readFor(fd, 1, 5000);
      ::_exit(got.empty() ? 1 : 2);
    }
    // The door's side: take the connection in while the child waits.
    int status = 0;
    for (;;) {
      pollfd p{server->pollFd(), POLLIN, 0};
      ::poll(&p, 1, 50);
      server->service();
      if (::waitpid(pid, &status, WNOHANG) == pid) break;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);  // the folder is not what keeps nobody out
  EXPECT_EQ(tryAsNobody(), 0) << "the socket's mode refuses the connect";
  ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
  EXPECT_EQ(tryAsNobody(), 1) << "with the mode opened, the peer check still refuses";
  EXPECT_EQ(server->monitorCount(), 0u);
}

}  // namespace
}  // namespace kestamor
