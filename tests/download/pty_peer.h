#pragma once
// Real peers for the sender: a relay that behaves like a line with some
// latency, between the sender's pty and the receiver's end, and receiver
// programs started on that end.
//
// The receiver's end is a socket, not a second pty: lrzsz's receivers flush
// their tty when they finish, and on a pty that can drop their last ACK
// before the relay has read it.
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kestamor::test {

class PtyRelay {
 public:
  // delayMs: one-way delay of every byte. After hangUpAfterMs the line drops
  // (the sender sees its carrier lost), so a stuck transfer fails the test
  // instead of waiting out every retry.
  explicit PtyRelay(int delayMs, int hangUpAfterMs = 120000);
  ~PtyRelay();
  PtyRelay(const PtyRelay&) = delete;
  PtyRelay& operator=(const PtyRelay&) = delete;

  // The tty device of the sending side.
  const std::string& senderDevice() const { return senderDevice_; }
  // The receiving side's descriptor (kept open by the relay; a child dups it).
  int receiverEnd() const { return receiverFar_; }
  // Stops relaying; the bytes seen each way stay readable.
  void stop();
  std::string toReceiver();
  std::string toSender();

 private:
  void run();

  int senderMaster_ = -1, senderSlave_ = -1, receiverNear_ = -1, receiverFar_ = -1;
  int sockets_[2] = {-1, -1};
  int stopPipe_[2] = {-1, -1};
  std::string senderDevice_;
  int delayMs_;
  std::int64_t hangUpAtMs_;
  std::mutex mutex_;
  std::string toReceiver_, toSender_;
  std::thread thread_;
};

// A program started with its standard input and output on fd, in dir, its
// standard error kept for the failure message.
class Peer {
 public:
  Peer(const std::vector<std::string>& argv, int fd, const std::string& dir);
  ~Peer();
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  // The exit status, or -1 when it did not end within timeoutMs (it is then
  // killed).
  int wait(int timeoutMs);
  std::string errors() const;

 private:
  pid_t pid_ = -1;
  int pidfd_ = -1;
  std::string errPath_;
  int status_ = -1;
};

// A file's bytes.
std::string readFile(const std::string& path);

}  // namespace kestamor::test
