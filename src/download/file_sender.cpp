#include "download/file_sender.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/config_files.h"
#include "core/door.h"
#include "core/error_log.h"
#include "download/sender_blocks.h"
#include "download/sender_file.h"

namespace kestamor {

namespace {

constexpr int kReplyTicks = 1080;       // a wait ends once more ticks than this have passed
// The closing block of a batch: a receiver that has taken it may leave
// without a word (lrzsz's rb often does), so a short silence ends the batch.
constexpr int kBatchEndTicks = 55;
// A receiver that cancels sends its CANs back to back: after a lone CAN in
// answer to the EOT the second one is waited for this long (about a second)
// before the CAN counts as one more failed EOT.
constexpr int kSecondCanTicks = 18;
// A streaming receiver asks for the data with "G" after taking block 0; one
// that ACKed block 0 and stays quiet this long (about three seconds) is
// streamed to all the same.
constexpr int kStreamRequestTicks = 55;
constexpr int kRetryLimit = 10;         // a block or the EOT goes out at most this often
constexpr int kCompletionTicks = 36;    // the sysop's moment to read the rate
constexpr int kTicksPerSecond = 18;     // for the rate, in whole numbers
constexpr std::int64_t kRenderGapMs = 200;  // the box is redrawn at most this often
// A wait is cut short to redraw the box only when the line has been quiet
// this long; otherwise the redraw waits for the next pass, costing no wake-up.
constexpr std::int64_t kStaleBoxMs = 1000;
// The minute tick and the carrier are looked after at least this often
// while replies keep coming (a wait that brings no byte looks at once, and
// the wait itself ends for the tick); a checkpoint costs the line a read,
// which a block need not pay every time: at 115,200 bit/s a block takes 90 ms.
constexpr std::int64_t kCheckpointGapMs = 500;

// Whole timer ticks in ms milliseconds (18.2065 a second).
std::int64_t ticksIn(std::int64_t ms) { return ms * 1193182 / 65536000; }

// start: the receiver's request for a block (NAK, "C", "G") or its cancel;
// reply: its answer to a block; replyOrRequest: its answer to block 0 or to
// the first data block, where a receiver that missed the block asks for it
// again with "C" or "G" instead of a NAK.
enum class Accept { start, reply, replyOrRequest };

bool isRequest(int c) { return c == wire::kNak || c == wire::kCrcStart || c == wire::kStreamStart; }

bool accepts(Accept kind, int c) {
  switch (kind) {
    case Accept::start: return isRequest(c) || c == wire::kCan;
    case Accept::reply: return c == wire::kAck || c == wire::kNak || c == wire::kCan;
    case Accept::replyOrRequest: return c == wire::kAck || isRequest(c) || c == wire::kCan;
  }
  return false;
}

class FileSender {
 public:
  // lastFile: the last file of its batch.
  FileSender(Door& door, TransferMode mode, bool lastFile)
      : door_(door), line_(door.line()), mode_(mode), lastFile_(lastFile) {}
  ~FileSender() {
    if (openedBox_ && door_.sender.box.isOpen()) door_.sender.box.show("");
  }
  FileSender(const FileSender&) = delete;
  FileSender& operator=(const FileSender&) = delete;

  TransferResult run(std::string_view fileName);
  // Everything sent must have left before the caller may close or flush.
  void drain() {
    if (line_ && transmitted_) line_->drain();
  }

 private:
  // YModem-G streams unless its receiver asked with "C": such a receiver
  // ACKs every block, so it gets YModem's waits.
  bool streaming() const { return mode_ == TransferMode::ymodemG && !noStream_; }
  bool ymodem() const { return mode_ == TransferMode::ymodem || mode_ == TransferMode::ymodemG; }

  std::string boxText(std::string_view fileName, std::int64_t blockCount) const;
  void openBox(const std::string& text);
  TransferResult sendBlocks(std::string_view fileName);
  // Puts the next block's data in the frame: block 0's (name, size, time)
  // or the file's next piece, filled out. False when the file cannot be read.
  bool fillFrame(std::string_view fileName, bool blockZero);
  TransferResult awaitDataRequest();
  TransferResult goAhead();
  TransferResult sendEot();
  TransferResult complete();
  // justSent: the wait follows a transmit, whose answer cannot be here yet.
  void awaitReply(Accept kind, int ticks = kReplyTicks, bool justSent = false);
  void takeWaitingReply();
  void discardWaiting();
  void waitForLine(std::int64_t deadlineMs);
  void renderIfDue();
  void checkpointIfDue();
  void checkpoint();
  void status(const std::string& text);
  void transmit(std::string_view bytes) {
    transmitted_ = true;
    line_->transmit(bytes);
  }
  TransferResult abort(TransferResult result) {
    if (line_) transmit(kAbortSequence);
    return result;
  }
  TransferResult readFailed(std::string_view fileName);

  Door& door_;
  Line* line_;
  TransferMode mode_;
  bool lastFile_;
  SenderFile file_;
  BlockFrame frame_;
  std::int64_t size_ = 0;
  std::int64_t bytesRead_ = 0;
  std::int64_t startMs_ = 0;
  bool crc_ = true;
  bool noStream_ = false;
  bool timedOut_ = false;
  int reply_ = 0;
  bool openedBox_ = false;
  std::string boxText_;
  bool transmitted_ = false;
  bool dirty_ = false;
  // The door's checkpoint asks the line for its carrier, which reads what
  // has arrived into the line's buffer: bytes read there wake no wait, so
  // they are looked at before the next one.
  bool lineReadAhead_ = false;
  std::int64_t lastRenderMs_ = std::numeric_limits<std::int64_t>::min() / 2;
  std::int64_t lastCheckpointMs_ = std::numeric_limits<std::int64_t>::min() / 2;
};

TransferResult FileSender::run(std::string_view fileName) {
  const std::size_t blockSize = mode_ == TransferMode::xmodem ? 128 : 1024;
  std::int64_t blockCount = 0;
  if (!fileName.empty()) {
    // An unusable path (a drive without a disc) opens nothing: missing.
    SenderFile::OpenResult opened = file_.open(door_.fs, fileName);
    if (opened != SenderFile::OpenResult::opened) {
      abort(TransferResult::noSuchFile);
      drain();
      // A file that is there but cannot be opened is the operator's to know.
      if (opened == SenderFile::OpenResult::failed)
        door_.trap(runTimeErrorFor(file_.error()), {}, fileCause(fileName, file_.error()));
      return TransferResult::noSuchFile;
    }
    size_ = file_.size();
    blockCount = (size_ + static_cast<std::int64_t>(blockSize) - 1) / static_cast<std::int64_t>(blockSize);
  }
  // Without a line no receiver can ever answer.
  if (line_ == nullptr) return TransferResult::timeOut;

  // The sysop sees what is about to be sent while the door waits for the
  // caller's receiver, which may take a while to start; the box is drawn
  // again should the receiver's request change its text.
  if (file_.isOpen()) openBox(boxText(fileName, blockCount));
  awaitReply(Accept::start);
  if (timedOut_) return TransferResult::timeOut;
  if (reply_ == wire::kCan) return TransferResult::cancelled;
  crc_ = reply_ != wire::kNak;
  noStream_ = mode_ == TransferMode::ymodemG && reply_ == wire::kCrcStart;
  if (file_.isOpen()) openBox(boxText(fileName, blockCount));
  startMs_ = door_.clock.monotonicMs();

  TransferResult result = sendBlocks(fileName);
  if (result != TransferResult::complete || fileName.empty()) return result;
  result = sendEot();
  if (result != TransferResult::complete) return result;
  return complete();
}

std::string FileSender::boxText(std::string_view fileName, std::int64_t blockCount) const {
  std::string text = "Sending " + std::string(displayNameOf(fileName)) + " by|";
  if (!ymodem())
    text += "XModem " + std::string(crc_ ? "CRC" : "Checksum") + numberForm(blockCount) + " Blocks";
  else if (mode_ == TransferMode::ymodem)
    text += "YModem " + numberForm(blockCount) + " Blocks";
  else if (noStream_)
    text += "YModem (no G)" + numberForm(blockCount) + " Blocks";
  else
    text += "YModem-G" + numberForm(blockCount) + " Blocks";
  return text;
}

void FileSender::openBox(const std::string& text) {
  if (text == boxText_) return;
  if (openedBox_ && door_.sender.box.isOpen()) door_.sender.box.show("");
  openedBox_ = !door_.sender.box.isOpen();
  door_.sender.box.show(text);
  boxText_ = text;
  dirty_ = true;
}

TransferResult FileSender::sendBlocks(std::string_view fileName) {
  std::int64_t blockNumber = ymodem() ? 0 : 1;
  bool firstBlock = ymodem();  // block 0 is being sent
  bool firstData = true;       // the first data block has not been taken yet
  bool lastBlock = false;
  // Requests the receiver repeated while it waited are answered by this
  // block; left on the line they would read as its rejection.
  discardWaiting();
  for (;;) {
    if (!fillFrame(fileName, firstBlock)) return readFailed(fileName);
    if (bytesRead_ >= size_) lastBlock = true;
    frame_.seal(blockNumber);

    // Until the first data block is taken, a receiver that missed a block
    // asks for it again with its start character; later a "C" means nothing.
    const Accept kind = firstBlock || firstData ? Accept::replyOrRequest : Accept::reply;
    const bool batchEnd = firstBlock && fileName.empty();
    bool askedForData = false;
    int retries = 0;
    for (;;) {
      transmit(frame_.bytes());
      if (!firstBlock && streaming())
        takeWaitingReply();
      else
        awaitReply(kind, batchEnd ? kBatchEndTicks : kReplyTicks, true);
      // A receiver that took the closing block may leave without a word.
      if (timedOut_) return batchEnd ? TransferResult::complete : TransferResult::timeOut;
      if (reply_ == wire::kCan) {
        awaitReply(kind);
        if (timedOut_) return TransferResult::timeOut;
        if (reply_ == wire::kCan) return TransferResult::cancelled;
      }
      // A streaming receiver answers block 0 with its request for the data
      // ("G", no ACK) and then takes the stream without a word: that request
      // is the go-ahead, not a block missed.
      if (firstBlock && streaming() && isRequest(reply_) && reply_ != wire::kNak) {
        askedForData = true;
        break;
      }
      bool rejected = reply_ == wire::kNak || (kind == Accept::replyOrRequest && isRequest(reply_));
      if (!rejected) break;
      // A request is answered by the block sent again; unlike a NAK it does
      // not stand against the next one in YModem-G.
      if (reply_ != wire::kNak) reply_ = 0;
      status("Checksum Error Block " + numberForm(blockNumber));
      if (++retries == kRetryLimit) return abort(TransferResult::tooManyErrors);
    }
    if (batchEnd) return TransferResult::complete;  // the end-of-batch block was taken
    status("Sent Block " + numberForm(blockNumber));
    if (firstBlock) {
      // The receiver opens its file and then asks for the data; what is sent
      // before it asks may be lost to the flush it does first.
      TransferResult asked = askedForData ? goAhead() : awaitDataRequest();
      if (asked != TransferResult::complete) return asked;
    } else {
      firstData = false;
    }
    firstBlock = false;
    ++blockNumber;
    if (lastBlock) return TransferResult::complete;
  }
}

bool FileSender::fillFrame(std::string_view fileName, bool blockZero) {
  if (blockZero) {
    std::string header = blockZeroData(fileName, size_, file_.isOpen() ? file_.modified() : 0);
    std::memcpy(frame_.prepare(128, crc_), header.data(), header.size());
    return true;
  }
  std::size_t size = mode_ == TransferMode::xmodem ? 128 : 1024;
  if (ymodem() && size_ - bytesRead_ < 1024) size = 128;
  unsigned char* data = frame_.prepare(size, crc_);
  std::ptrdiff_t got = file_.read(data, size);
  if (got < 0) return false;
  // The fill also covers a file that shrank while it was being sent.
  std::memset(data + got, wire::kFill, size - static_cast<std::size_t>(got));
  bytesRead_ += static_cast<std::int64_t>(size);
  return true;
}

TransferResult FileSender::awaitDataRequest() {
  awaitReply(Accept::start, streaming() ? kStreamRequestTicks : kReplyTicks);
  if (timedOut_ && !streaming()) return TransferResult::timeOut;
  if (!timedOut_ && reply_ == wire::kCan) {
    awaitReply(Accept::start);
    if (timedOut_) return TransferResult::timeOut;
    if (reply_ == wire::kCan) return TransferResult::cancelled;
  }
  return goAhead();
}

// The request is the go-ahead: in YModem-G no earlier reply stands against
// the first data block.
TransferResult FileSender::goAhead() {
  reply_ = wire::kAck;
  discardWaiting();
  return TransferResult::complete;
}

TransferResult FileSender::sendEot() {
  int retries = 0;
  for (;;) {
    transmit(std::string_view(&wire::kEot, 1));
    awaitReply(Accept::reply, kReplyTicks, true);
    if (!timedOut_ && reply_ == wire::kCan) {
      // Two CANs end the transfer here too; a lone one is a failed EOT.
      awaitReply(Accept::reply, kSecondCanTicks);
      if (!timedOut_ && reply_ == wire::kCan) return TransferResult::cancelled;
    }
    if (!timedOut_ && reply_ == wire::kAck) return TransferResult::complete;
    status("EOT Not Acknowledge");
    if (++retries == kRetryLimit) return abort(TransferResult::tooManyErrors);
  }
}

TransferResult FileSender::complete() {
  std::int64_t seconds = ticksIn(door_.clock.monotonicMs() - startMs_) / kTicksPerSecond;
  // Under one whole second counts as one: the rate shown is never more than
  // the line did.
  std::int64_t rate = bytesRead_ / std::max<std::int64_t>(seconds, 1);
  status("Transfer Complete" + numberForm(rate) + " Chars/Sec");
  if (lastFile_ && openedBox_ && door_.sender.batchEndFollows) {
    // Only the end of the batch comes next: the receiver is not kept
    // waiting while the sysop reads the rate, which stays on the box for the
    // same pause (the end-of-batch call closes it).
    door_.console.render(door_.term.screen);
    door_.sender.boxHeldUntilMs = door_.clock.monotonicMs() + door_.clock.pauseMs(ticksToMs(kCompletionTicks));
    openedBox_ = false;
    return TransferResult::complete;
  }
  door_.delayTicks(kCompletionTicks);
  return TransferResult::complete;
}

TransferResult FileSender::readFailed(std::string_view fileName) {
  abort(TransferResult::noSuchFile);
  drain();
  door_.trap(runTimeErrorFor(file_.error()), {}, fileCause(fileName, file_.error()));
  return TransferResult::noSuchFile;
}

void FileSender::awaitReply(Accept kind, int ticks, bool justSent) {
  reply_ = 0;
  timedOut_ = false;
  checkpointIfDue();
  renderIfDue();
  // Measured on the monotonic clock, so midnight and a clock set by the
  // operator change nothing: the wait always lasts the full 1080 ticks.
  std::int64_t deadline = door_.clock.monotonicMs() + ticksToMs(ticks + 1);
  bool waited = false;
  // Right after a block the first look at the line would find nothing and
  // cost a read: wait first. Bytes left from an earlier reply are taken when
  // the answer, which the receiver owes us, wakes the wait; but once a
  // checkpoint has read the line, the answer may be in its buffer already.
  bool look = !justSent;
  for (;;) {
    if (lineReadAhead_) look = true;
    if (look) lineReadAhead_ = false;
    bool heard = false;
    while (look && line_->charsWaiting() != 0) {
      int c = line_->readChar();
      heard = true;
      door_.call.idleMinutes = 0;
      if (accepts(kind, c)) {
        reply_ = c;
        return;
      }
    }
    // A wait that brought no byte ended for a tick, a hang-up or the
    // deadline: the checkpoint must see it now.
    if (waited && !heard) checkpoint();
    // A reply the checkpoint took in is looked at before the deadline counts
    // and before the next wait, which it would not wake.
    if (lineReadAhead_) {
      waited = false;
      continue;
    }
    if (look && door_.clock.monotonicMs() >= deadline) {
      timedOut_ = true;
      return;
    }
    if (door_.clock.monotonicMs() < deadline) waitForLine(deadline);
    waited = look = true;
  }
}

// Whatever the receiver sent before now is dropped.
void FileSender::discardWaiting() {
  checkpointIfDue();
  lineReadAhead_ = false;
  while (line_->charsWaiting() != 0) {
    line_->readChar();
    door_.call.idleMinutes = 0;
  }
}

// Streaming: one waiting character per block, else the last reply stands.
void FileSender::takeWaitingReply() {
  timedOut_ = false;
  checkpointIfDue();
  renderIfDue();
  lineReadAhead_ = false;
  if (line_->charsWaiting() != 0) {
    reply_ = line_->readChar();
    door_.call.idleMinutes = 0;
  }
}

// Blocks until a byte, the deadline, the next minute tick or the next redraw
// of the box. Local keys are left for the screen after the transfer (a key
// waiting would otherwise end every wait at once).
void FileSender::waitForLine(std::int64_t deadlineMs) {
  // A line with nothing to wait on may have gone: that ends the call now.
  if (line_->pollFd() < 0) checkpoint();
  std::int64_t until = std::min(deadlineMs, door_.nextTickDueMs());
  renderIfDue();
  if (dirty_) until = std::min(until, lastRenderMs_ + kStaleBoxMs);
  WaitFd fd{line_->pollFd(), true};
  door_.waiter.wait(std::span<const WaitFd>(&fd, 1), until);
}

void FileSender::checkpointIfDue() {
  std::int64_t now = door_.clock.monotonicMs();
  // A line that has gone has nothing left to wait on: look at once.
  if (now - lastCheckpointMs_ < kCheckpointGapMs && line_->pollFd() >= 0) return;
  checkpoint();
}

void FileSender::checkpoint() {
  lastCheckpointMs_ = door_.clock.monotonicMs();
  door_.checkpoint();
  lineReadAhead_ = true;
}

void FileSender::renderIfDue() {
  if (!dirty_) return;
  std::int64_t now = door_.clock.monotonicMs();
  if (now - lastRenderMs_ < kRenderGapMs) return;
  door_.console.render(door_.term.screen);
  lastRenderMs_ = now;
  dirty_ = false;
}

// The status line exists only while the box is open; a status text never
// opens the box by itself.
void FileSender::status(const std::string& text) {
  if (!door_.sender.box.isOpen()) return;
  door_.sender.box.show(text);
  dirty_ = true;
}

}  // namespace

void finishHeldBox(Door& door, bool waitOut) {
  if (door.sender.boxHeldUntilMs == 0) return;
  const std::int64_t until = door.sender.boxHeldUntilMs;
  while (waitOut && door.clock.monotonicMs() < until) {
    door.console.render(door.term.screen);
    door.waiter.wait({}, until);
  }
  door.sender.boxHeldUntilMs = 0;
  if (door.sender.box.isOpen()) door.sender.box.show("");
}

TransferResult sendFile(Door& door, std::string_view fileName, TransferMode mode, int batchFiles) {
  door.sender.batchCallCount = static_cast<std::int16_t>(door.sender.batchCallCount + 1);
  bool batchEnd = door.sender.batchCallCount > batchFiles;
  bool lastFile = !batchEnd && door.sender.batchCallCount == batchFiles;
  // A box held by a batch that was never closed goes with the next one.
  if (!batchEnd) finishHeldBox(door, false);
  if (batchEnd) {
    door.sender.batchCallCount = 0;
    if (mode == TransferMode::xmodem || mode == TransferMode::xmodem1k) {
      finishHeldBox(door, true);
      return TransferResult::complete;
    }
  }
  // A batch that stops (or a call that ends) leaves the count at 0, so the
  // next batch counts its files from the start.
  struct CountGuard {
    Door& door;
    bool keep = false;
    ~CountGuard() {
      if (!keep) door.sender.batchCallCount = 0;
    }
  } guard{door};
  TransferResult result;
  {
    TransferModeScope clean(door.line());  // the blocks go out byte for byte
    FileSender sender(door, mode, lastFile);
    result = sender.run(batchEnd ? std::string_view{} : fileName);
    sender.drain();
  }
  // The closing block is out: what is left of the last file's pause.
  if (batchEnd) finishHeldBox(door, result == TransferResult::complete);
  guard.keep = result == TransferResult::complete;
  return result;
}

TransferResult sendXModem(Door& door, std::string_view fileName, int batchFiles) {
  return sendFile(door, fileName, TransferMode::xmodem, batchFiles);
}
TransferResult sendXModem1K(Door& door, std::string_view fileName, int batchFiles) {
  return sendFile(door, fileName, TransferMode::xmodem1k, batchFiles);
}
TransferResult sendYModem(Door& door, std::string_view fileName, int batchFiles) {
  return sendFile(door, fileName, TransferMode::ymodem, batchFiles);
}
TransferResult sendYModemG(Door& door, std::string_view fileName, int batchFiles) {
  return sendFile(door, fileName, TransferMode::ymodemG, batchFiles);
}

}  // namespace kestamor
