#pragma once
// ERROR.LOG in the home directory: a separator and heading before the first
// entry of a call, then one line per entry.
#include <string>

namespace kestamor {

class Door;
class Clock;

// Appends one entry. During a search the text becomes "Missing DIR file in
// DESCn directory." (and the result code 3); an empty text becomes "Unknown
// error" + the run-time error number. A log that cannot be written is said
// once on standard error; the door carries on (the trap is never re-entered).
void logError(Door& door, std::string text);
// Appends one entry exactly as given, also during a search: what the file
// layer tells of a file or disc image it could not serve.
void logProblem(Door& door, const std::string& text);

// The date and time as the logs write them: mm-dd-yyyy and hh:mm:ss (24-hour).
std::string dateText(const Clock& clock);
std::string timeText(const Clock& clock);

}  // namespace kestamor
