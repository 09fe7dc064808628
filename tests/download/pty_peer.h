#pragma once
// Real peers for the sender: a relay between two ptys that behaves like a
// line with some latency (lrzsz's receivers flush their input right after
// each reply, which a line's delay makes harmless), and receiver programs
// started on a pty.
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
  // delayMs: one-way delay of every byte.
  explicit PtyRelay(int delayMs);
  ~PtyRelay();
  PtyRelay(const PtyRelay&) = delete;
  PtyRelay& operator=(const PtyRelay&) = delete;

  // The tty device of the sending side.
  const std::string& senderDevice() const { return senderDevice_; }
  // The receiving side's tty (kept open by the relay; a child dups it).
  int receiverTty() const { return receiverSlave_; }
  // Stops relaying; the bytes seen each way stay readable.
  void stop();
  std::string toReceiver();
  std::string toSender();

 private:
  void run();

  int senderMaster_ = -1, senderSlave_ = -1, receiverMaster_ = -1, receiverSlave_ = -1;
  int stopPipe_[2] = {-1, -1};
  std::string senderDevice_;
  int delayMs_;
  std::mutex mutex_;
  std::string toReceiver_, toSender_;
  std::thread thread_;
};

// A program started with its standard input and output on tty, in dir, its
// standard error kept for the failure message.
class Peer {
 public:
  Peer(const std::vector<std::string>& argv, int tty, const std::string& dir);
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

// Whether a program is on the search path.
bool onPath(const std::string& program);
// A file's bytes.
std::string readFile(const std::string& path);

}  // namespace kestamor::test
