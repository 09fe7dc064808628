/*
 * No line is opened here: openPort returns null and sets the error text when given a place for it,
 * and the tty and stdio openers go through it.
 */
#include "platform/serial_port.h"

namespace kestamor {

// Placeholder until the line backends are built.
std::unique_ptr<Line> openPort(const DosFs&, int, int, bool, std::string* error) {
  if (error) *error = "no line backend yet";
  return nullptr;
}
std::unique_ptr<Line> openTtyLine(const std::string&, std::string* error) { return openPort(DosFs(""), 0, 0, false, error); }
std::unique_ptr<Line> openStdioLine(std::string* error) { return openPort(DosFs(""), 0, 0, false, error); }
std::unique_ptr<Line> openNullLine() { return nullptr; }

}  // namespace kestamor
