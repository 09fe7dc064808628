#pragma once
// ERROR.LOG in the home directory: a separator and heading before the first
// entry of a call, then one line per entry.
#include <string>
#include <string_view>

namespace kestamor {

class Door;
class Clock;

// Appends one entry. During a search the text becomes "Missing DIR file in
// DESCn directory." (and the result code 3); an empty text becomes "Unknown
// error" + the run-time error number. A log that cannot be written is said
// once on standard error; the door carries on (the trap is never re-entered).
// A cause (the file and why it failed) goes on a second line of the same
// entry, so that a line of the classic form still says what happened.
void logError(Door& door, std::string text, const std::string& cause = {});
// Appends one entry exactly as given, also during a search: what the file
// layer tells of a file or disc image it could not serve.
void logProblem(Door& door, const std::string& text);

// Causes for a second line: "File " + path + ": " + the reason, from an
// errno or from a result code of the file routines.
std::string fileCause(std::string_view path, int err);
// The reason alone, for an errno (0: "unknown error").
std::string fileReason(int err);
std::string fileCodeCause(std::string_view path, int code);

// The date and time as the logs write them: mm-dd-yyyy and hh:mm:ss (24-hour).
std::string dateText(const Clock& clock);
std::string timeText(const Clock& clock);

}  // namespace kestamor
