#pragma once
// One run of the download manager: the tag list it works on, how files reach
// the caller, and the settle flag the copy and the transfer leave behind.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "download/file_sender.h"
#include "platform/os/child_process.h"

namespace kestamor {

class Door;
struct TagList;

// The protocol the caller picked in the protocol menu.
enum class TransferChoice { none, x, y, g, z };

// What leaves the door: the built-in sender and the external Zmodem's batch
// file. The defaults are the real ones; tests put scripted ones in.
struct DownloadServices {
  std::function<TransferResult(Door&, std::string_view, TransferMode, int)> sendFile =
      [](Door& door, std::string_view name, TransferMode mode, int batchFiles) {
        return kestamor::sendFile(door, name, mode, batchFiles);
      };
  std::function<int(const std::vector<std::string>&, const ChildOptions&, std::string*)> runChild =
      [](const std::vector<std::string>& argv, const ChildOptions& options, std::string* error) {
        return kestamor::runChild(argv, options, error);
      };
};

struct DownloadRun {
  Door& door;
  TagList& tags;
  std::int16_t descMode;
  const DownloadServices& services;
  TransferChoice choice = TransferChoice::none;
  // Set once a file was copied or sent: the allowances are then settled.
  bool settle = false;
  // By tag entry, in order: the file cannot be read (its copy failed, or it
  // is not on the disc) and is left out of the transfer.
  std::vector<bool> unavailable;
  // By tag entry: the file reached the caller, and the bytes it had.
  std::vector<bool> arrived;
  std::vector<std::int64_t> sentBytes;
  // Set once the built-in sender has sent a file whole: a call that ends in
  // the middle of the batch is then charged for it.
  bool sent = false;

  // Whether the tagged files were copied into the work directory first.
  bool copiesMade() const { return descMode == 1 || choice == TransferChoice::z; }
  // Every entry available and none arrived yet.
  void startEntries();
  int arrivedCount() const;
};

// The size of a file the sender can open, or -1 when it cannot be read.
std::int64_t readableSize(Door& door, std::string_view path);

// After a transfer that failed: the receiver is told the batch is off (the
// sender's abort sequence) and what it still sends is dropped until the line
// has been quiet for a moment, so its retries never reach the next screen as
// keys. A receiver that never stops is cut off after a few seconds.
void quietLineAfterFailure(Door& door);

// The window's colours on the local screen: bright white on magenta, black on
// white when the palette is the monochrome one.
int windowForeground(const Door& door);
int windowBackground(const Door& door);

// Waits for one of keys (exact bytes; list both cases) from the local
// keyboard first, then the line. Other keys are ignored. Never spins.
char waitForKey(Door& door, std::string_view keys);

// "mm-dd-yyyy hh:mm:ss" of now, as the logs write it.
std::string logStamp(const Door& door);

// Whether a bare name stays inside the work directory: not empty, not ".",
// and no "/", "\" or "..".
bool staysInWorkDir(std::string_view name);

// The work directory, created when it does not exist yet; false (logged)
// when it cannot be made.
bool ensureWorkDir(Door& door);
// The current directory becomes the work directory (false, with the result
// code in *code, when it cannot: the caller knows whether that matters) or
// the home directory (a failure logged).
bool changeToWorkDir(Door& door, int* code = nullptr);
void changeToHome(Door& door);

// The work directory a call uses: the node's WORKn under the home directory
// for a caller, the configured local one in a local call.
std::string callWorkDir(const Door& door);
// Notes name as a file the door is about to make in the call's work
// directory, so that the next call on the node removes it should this one
// end before it could (the process killed, the machine down).
void noteWorkFile(Door& door, const std::string& name);
// At the start of a call: what an earlier call on the node left in its work
// directory, and only that, is removed.
void clearWorkLeftovers(Door& door);
// Once the door is done with its files in the work directory (a download
// or the viewer ended, however): whatever of them is still there, and the
// note of them, goes, so that the directory is as the call found it.
void removeNotedWorkFiles(Door& door);

}  // namespace kestamor
