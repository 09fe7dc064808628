#pragma once
// A caller reaching the real door the way a Linux board hands callers to
// doors: a TCP socket the door inherits under a number DOOR32.SYS names, a
// TCP socket on the door's standard input and output, or a pty as its
// standard input, output and controlling terminal. The test is the caller's
// client: on TCP it speaks telnet (or a raw stream), and it hands its end to
// lrzsz's receivers for a transfer. Every wait has a deadline; what the door
// sent (telnet taken off) is kept as a transcript for failure messages.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kestamor::test {

enum class BoardHandover { door32Socket, stdinSocket, stdinPty };

struct BoardSetup {
  BoardHandover handover = BoardHandover::stdinPty;
  // On TCP: the caller's client speaks telnet; false for a raw stream.
  bool telnet = true;
  std::vector<std::string> doorArgs;  // after the program name
};

class BoardCaller {
 public:
  // The descriptor number the door inherits the socket under, for DOOR32.SYS.
  static constexpr int kDoor32Handle = 7;

  BoardCaller() = default;
  ~BoardCaller();
  BoardCaller(const BoardCaller&) = delete;
  BoardCaller& operator=(const BoardCaller&) = delete;

  // Connects the caller and starts program in dir; the door's own output
  // goes to outputFile. On TCP with telnet the board has negotiated first
  // and the client's answers arrive once the door runs. False with *why.
  bool start(const BoardSetup& setup, const std::string& program, const std::filesystem::path& dir,
             const std::filesystem::path& outputFile, std::string* why);
  // Reads until marker has arrived after the point the last wait ended.
  bool waitFor(std::string_view marker, int timeoutMs = 20000);
  // The caller types bytes (0xFF doubled on telnet).
  void send(std::string_view bytes);
  // ENTER as the client sends it (CR NUL on telnet, CR otherwise).
  void enter();
  // Runs a receiver in dir on a line of its own, relayed to the caller's end
  // with a short line delay; its exit status, or -1 at the deadline.
  int runReceiver(const std::vector<std::string>& argv, const std::filesystem::path& dir,
                  const std::filesystem::path& logFile, int timeoutMs = 120000);
  // Waits for the door to end; its exit status, or -1 on time-out.
  int waitForDoorExit(int timeoutMs = 20000);
  std::string transcriptTail(std::size_t bytes = 1500) const;
  // What a failed wait shows: the marker, the caller's screen, and the
  // door's output, the receiver's log (in dir) and ERROR.LOG (in start).
  std::string report(std::string_view marker, const std::filesystem::path& dir,
                     const std::filesystem::path& start) const;
  // The pty's slave as the board holds it (stdinPty), -1 otherwise.
  int ptySlave() const { return slave_; }

 private:
  bool readSome(int timeoutMs);
  // Bytes from the door with telnet's commands taken off and 0xFF undoubled.
  std::string fromWire(std::string_view bytes);
  std::string toWire(std::string_view bytes) const;

  bool telnet_ = false;
  int wire_ = -1;   // the caller's end: the client socket or the pty master
  int slave_ = -1;  // stdinPty: the board's hold on the pty
  pid_t door_ = -1;
  int doorPidfd_ = -1;
  std::string transcript_;
  std::size_t cursor_ = 0;
  int telnetState_ = 0;
};

}  // namespace kestamor::test
