#pragma once
// Copying the tagged files from the discs into the call's work directory.
namespace kestamor {

struct DownloadRun;

// A caller's download: every tagged file copied under its bare name (the
// attribute word cleared), each failure logged and shown. Sets the settle
// flag for every file it tries; returns the number of failed copies.
int copyToWorkDir(DownloadRun& run);
// [D]ownload in a local call: the copies stay for the operator, the tags are
// emptied, nothing is logged to ACTIVITY.LOG or charged.
void localCopyRun(DownloadRun& run);

}  // namespace kestamor
