#pragma once
// The door's own XModem / XModem-1K / YModem / YModem-G sender.
#include <cstdint>
#include <string>
#include <string_view>

namespace kestamor {

class Door;

enum class TransferMode : std::int16_t { xmodem = 0, xmodem1k = 1, ymodem = 2, ymodemG = 3 };
enum class TransferResult : std::int16_t { complete = 0, noSuchFile = 1, timeOut = 2, tooManyErrors = 3, cancelled = 4 };

// One call sends one file; the call after the last file of a batch of
// batchFiles files is the end-of-batch call (in the YModem modes the empty
// block 0; in the XModem modes nothing). The calls are counted in
// door.sender.batchCallCount, which goes back to 0 at the end-of-batch call
// and at any call that does not return complete (a stopped batch), so the
// next batch counts from 0 again. A lost carrier ends the call (CallEnded)
// from inside.
TransferResult sendFile(Door& door, std::string_view fileName, TransferMode mode, int batchFiles);

// The last file's "Transfer Complete" box, kept up while the end-of-batch
// call ran (door.sender.batchEndFollows), closes: after the rest of its pause
// when waitOut, else at once. Nothing when no box is held.
void finishHeldBox(Door& door, bool waitOut);

// The same with the mode fixed.
TransferResult sendXModem(Door& door, std::string_view fileName, int batchFiles);
TransferResult sendXModem1K(Door& door, std::string_view fileName, int batchFiles);
TransferResult sendYModem(Door& door, std::string_view fileName, int batchFiles);
TransferResult sendYModemG(Door& door, std::string_view fileName, int batchFiles);

// The 8-bit sum as one byte; CRC-16/XMODEM high byte first. Empty data gives
// an empty string.
std::string blockChecksum(std::string_view data);
std::string blockCrc(std::string_view data);

}  // namespace kestamor
