#pragma once
// The caller's line as a TCP stream the door opens itself: a board that
// listens on a port of its own for the door and relays the caller through
// it (its "socket" doors) hands over no descriptor, only where to connect.
#include <memory>
#include <string>
#include <string_view>

#include "platform/line/line.h"

namespace kestamor {

// The host and port of "HOST:PORT" ("[v6 address]:PORT" for IPv6); false
// with *error set when the text is not of that form or the port is not
// 1..65535.
bool splitHostPort(std::string_view text, std::string* host, std::string* port, std::string* error);

// Connects to text ("HOST:PORT"), waiting at most timeoutMs for the peer to
// answer, and makes the stream the line: raw unless telnet. Null with *error
// set (one sentence) when the text is no HOST:PORT, the host is not known or
// nothing accepts the connection there.
std::unique_ptr<Line> connectTcpLine(std::string_view text, bool telnet, int timeoutMs, std::string* error);

}  // namespace kestamor
