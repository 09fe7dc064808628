#pragma once
// A caller on a real pty: the door runs as the board would start it, with
// dosdevices/com1 leading to the pty's slave; the test reads and writes the
// master like the caller's terminal, and hands the master to lrzsz's
// receivers for a transfer. Every wait has a deadline; the bytes received are
// kept as a transcript for failure messages.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kestamor::test {

// One byte from the door, offset bytes after the first time `after`
// arrives (0: its first byte), that reaches the receiver with its bits
// flipped: a line error in a chosen block.
struct LineFlip {
  std::string after;
  std::size_t offset = 0;
};

// What the relay between the caller's end and a receiver does to the line.
struct RelayLine {
  int delayMs = -1;  // held each way; -1: as a modem line would
  // Done in order, each `after` looked for past the byte the one before it
  // flipped: a block that is sent again can be hit again. None: nothing is
  // flipped.
  std::vector<LineFlip> flips;
};

class PtyCaller {
 public:
  PtyCaller();
  ~PtyCaller();
  PtyCaller(const PtyCaller&) = delete;
  PtyCaller& operator=(const PtyCaller&) = delete;

  // The device the door is to open as its line.
  const std::string& linePath() const { return slavePath_; }

  // Starts program with args in directory dir; its own output goes to
  // outputFile, its standard input is /dev/null.
  void startDoor(const std::string& program, const std::vector<std::string>& args, const std::filesystem::path& dir,
                 const std::filesystem::path& outputFile);
  // Reads what the door sends until marker has arrived after the point the
  // last wait ended; false when the deadline passes or the line closes.
  bool waitFor(std::string_view marker, int timeoutMs = 20000);
  // The caller types bytes.
  void send(std::string_view bytes);
  // Runs a receiver (rb, rz) in dir on a line of its own (openReceiverLine),
  // relayed to the caller's end of the line (lrzsz empties its input right
  // after each reply, so a sender that answers at once can lose a block on a
  // bare line); every
  // byte from the door also goes to the transcript. Its exit status, or -1
  // when it did not end before the deadline (it is then killed).
  int runReceiver(const std::vector<std::string>& argv, const std::filesystem::path& dir,
                  const std::filesystem::path& logFile, int timeoutMs = 120000, const RelayLine& relay = {});
  // Waits for the door to end, reading what it still sends; its exit
  // status, or -1 on time-out.
  int waitForDoorExit(int timeoutMs = 20000);

  // The last bytes received, control bytes shown as \xNN.
  std::string transcriptTail(std::size_t bytes = 1500) const;
  // Every byte received from the door so far.
  const std::string& transcript() const { return transcript_; }

 private:
  // Runs one poll/read step; false when the deadline passed or the line is
  // closed for good.
  bool readSome(int timeoutMs);
  int waitForProcess(pid_t pid, int timeoutMs, bool drainLine);

  int master_ = -1;
  int slave_ = -1;
  std::string slavePath_;
  pid_t door_ = -1;
  int doorPidfd_ = -1;  // readable once the door has ended
  std::string transcript_;
  std::size_t cursor_ = 0;
};

// Bytes with control bytes shown as \xNN.
std::string printable(std::string_view bytes);
// Line n (1-based) of a CR LF text file; "" beyond its end.
std::string fileLine(const std::filesystem::path& file, int n);
std::string readWholeFile(const std::filesystem::path& file);
// The door's side of a receiver's relay: the caller's end of the door's
// line and how bytes are carried on it.
struct RelayEnds {
  int doorSide = -1;
  // The door's bytes as the receiver takes them and the receiver's as the
  // door's line carries them (a telnet layer); empty: unchanged.
  std::function<std::string(std::string_view)> fromDoor, toDoor;
  std::string* transcript = nullptr;  // the door's bytes are appended here
};
// Runs a receiver (argv) in dir on a line of its own (openReceiverLine),
// its errors in logFile, relayed to the door's side as the RelayLine says;
// its exit status, or -1 when it did not end before the deadline (it is
// then killed).
int relayReceiver(const std::vector<std::string>& argv, const std::filesystem::path& dir,
                  const std::filesystem::path& logFile, int timeoutMs, const RelayLine& relay, const RelayEnds& ends);
// Waits until marker shows in transcript from cursor on, reading more with
// readSome(ms left) until it gives false or the time is up; on success the
// cursor moves past the marker.
bool waitForMarker(const std::string& transcript, std::size_t& cursor, std::string_view marker, int timeoutMs,
                   const std::function<bool(int)>& readSome);
// Writes all of bytes to fd (a pty, a pipe or a socket); false once the
// other side is gone.
bool writeAllTo(int fd, std::string_view bytes);
// The two ends of the line a caller's receiver program (rb, rx, rz) runs
// on: near for the relay, far for the program's standard input and output,
// both close-on-exec. A socket pair, not a pty: lrzsz's receivers flush
// their tty when they finish, and on a pty that drops their last reply (the
// ACK of an XModem EOT) whenever the relay has not read it yet.
void openReceiverLine(int& near, int& far);
// Reads what a receiver wrote before it ended, to the end: the read that
// finds the end of the stream, at most a second's wait for a side still
// held open by a child of the receiver.
void drainEndedReceiver(int near, const std::function<void(std::string_view)>& got);


}  // namespace kestamor::test
