#pragma once
// The door's own settings on its command line and in its environment, beside
// the board's command line ("LOCAL" or "node[/port[/irq]]"): how the caller's
// line speaks. A word that begins with "--" is an option; the other words are
// the board's command line.
//
//   --utf8      the caller's terminal speaks UTF-8 (KESTAMOR_UTF8=1)
//   --cp437     the caller's terminal shows CP437 bytes; the default
//   --raw-tcp   a TCP socket is a raw byte stream, not telnet
//               (KESTAMOR_RAW_TCP=1)
//   --telnet    a TCP socket speaks telnet; the default
//   --connect HOST:PORT (or --connect=HOST:PORT)
//               the caller's line is a TCP stream the door opens to
//               HOST:PORT itself, for a board that listens for its door
//               there; raw unless --telnet is given
//   --protocols LETTERS (or --protocols=LETTERS)
//               offer only these transfer protocols (X, Y, G, Z in any case
//               and order): what a board that changes the bytes its doors
//               send can carry
//
// An option on the command line wins over the environment. The environment
// takes 1, yes, on, true and 0, no, off, false (any case; empty is off).
#include <functional>
#include <string>
#include <vector>

namespace kestamor {

struct DoorOptions {
  bool utf8 = false;
  bool rawTcp = false;
  // Options not understood, each as one line for ERROR.LOG; they change
  // nothing.
  std::vector<std::string> problems;
  // --telnet was the last word on it (not only the default).
  bool telnetAsked = false;
  // --connect's HOST:PORT; empty: the line is the one the board hands over.
  std::string connectTo{};
  // --protocols' letters, upper case; empty: every protocol is offered.
  std::string protocols{};
};

struct DoorArguments {
  std::string commandLine;  // the board's words, joined with blanks
  DoorOptions options;
};

// Reads the program's arguments (without the program name) and the
// environment through getEnv (null: the variable is not set).
DoorArguments parseDoorArguments(const std::vector<std::string>& args,
                                 const std::function<const char*(const char*)>& getEnv);

// What `kestamor --help` prints: the command line and every option above.
// An option added to the parser is added here too.
const char* doorUsage();

}  // namespace kestamor
