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

// Without work copies: every tagged file that cannot be read on its disc
// (missing, a disc not in its drive) is marked unavailable, logged and named
// on both screens. Returns how many.
int checkDiscFiles(DownloadRun& run);
// The auto log-off question, the announcement and the transfer of every
// available file. Sets door.call.autoLogoff, the run's settle flag and which
// files arrived. Returns stopped when a call of the sender failed; the
// receiver is then told so and its retries are dropped.
BatchOutcome sendBatch(DownloadRun& run);
// Deletes the work copies; then charges the allowances and raises DOOR.SYS
// lines 47, 29 and 49 for the files that arrived, takes them off the tag
// list (all of them: the list is emptied) and names them in ACTIVITY.LOG.
void settleDownload(DownloadRun& run);
// The work copies of the tagged files and ZUP.BAT's are deleted; a name that
// would reach outside the work directory was never copied.
void deleteWorkCopies(Door& door, const TagList& tags);

// The argument vector ZUP.BAT is run with: "/bin/sh", "ZUP.BAT", the line
// speed, the port, then the bare name of every tagged file, all in one run
// (a second run would meet a receiver that has already finished).
std::vector<std::string> zupCommandLine(const Door& door, const TagList& tags);
// The kilobytes of line 49 for a byte count: every begun 1000 bytes count.
std::int64_t downloadedKilobytes(std::int64_t bytes);

}  // namespace kestamor
