#pragma once
// Sending the tagged files (the built-in sender or the operator's ZUP.BAT)
// and settling the allowances afterwards.
#include <cstdint>
#include <string>
#include <vector>

namespace kestamor {

class Door;
struct DownloadRun;
struct TagList;

enum class BatchOutcome { done, stopped };

// The auto log-off question, the announcement and the transfer. Sets
// door.call.autoLogoff and the run's settle flag. Returns stopped when a
// transfer of work copies failed: then nothing is settled.
BatchOutcome sendBatch(DownloadRun& run);
// Deletes the work copies, charges the allowances, raises DOOR.SYS lines 47,
// 29 and 49 and empties the tag list.
void settleDownload(DownloadRun& run);

// The argument vector ZUP.BAT is run with: "/bin/sh", "ZUP.BAT", the line
// speed, the port, then the bare name of every tagged file, all in one run
// (a second run would meet a receiver that has already finished).
std::vector<std::string> zupCommandLine(const Door& door, const TagList& tags);
// The kilobytes of line 49 for a byte count: every begun 1000 bytes count.
std::int64_t downloadedKilobytes(std::int64_t bytes);

}  // namespace kestamor
