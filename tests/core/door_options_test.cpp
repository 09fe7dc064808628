/*
 * Checks how the door's command line and environment become a DoorArguments value. The parser gets
 * the words and a lookup function for environment variables, so the tests supply their own
 * variables and leave the process's alone. Words that are neither options nor their values come
 * back joined in commandLine; the rest shapes options, and whatever was not understood lands in
 * options.problems. The last test holds the usage text against the parser.
 */
#include "core/door_options.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace kestamor {
namespace {

TEST(DoorOptionsTest, OptionsAndTheEnvironmentBesideTheBoardsWords) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string commandLine;
    bool utf8, rawTcp;
    // Only the number of problems is checked here; the tests below compare their wording.
    std::size_t problems;
  } cases[] = {
      {"the defaults", {"1"}, {}, "1", false, false, 0},
      {"the board's words are joined with blanks", {"1/2", "x"}, {}, "1/2 x", false, false, 0},
      {"--utf8 after the node", {"1", "--utf8"}, {}, "1", true, false, 0},
      {"--utf8 before the node", {"--utf8", "3/2"}, {}, "3/2", true, false, 0},
      {"LOCAL keeps its meaning", {"LOCAL", "--utf8"}, {}, "LOCAL", true, false, 0},
      {"--raw-tcp", {"1", "--raw-tcp"}, {}, "1", false, true, 0},
      {"both", {"--raw-tcp", "1", "--utf8"}, {}, "1", true, true, 0},
      {"the environment", {"1"}, {{"KESTAMOR_UTF8", "1"}, {"KESTAMOR_RAW_TCP", "yes"}}, "1", true, true, 0},
      {"the environment in other words", {"1"}, {{"KESTAMOR_UTF8", "On"}, {"KESTAMOR_RAW_TCP", "TRUE"}}, "1", true,
       true, 0},
      {"the environment off", {"1"}, {{"KESTAMOR_UTF8", "0"}, {"KESTAMOR_RAW_TCP", ""}}, "1", false, false, 0},
      {"the command line wins over the environment", {"1", "--cp437", "--telnet"},
       {{"KESTAMOR_UTF8", "1"}, {"KESTAMOR_RAW_TCP", "1"}}, "1", false, false, 0},
      {"an odd environment value changes nothing", {"1"}, {{"KESTAMOR_UTF8", "maybe"}}, "1", false, false, 1},
      {"an unknown option changes nothing", {"1", "--utf-8"}, {}, "1", false, false, 1},
      {"no words at all", {}, {}, "", false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A variable that is not set gives nullptr, which differs from one set to nothing: an empty
    // KESTAMOR_RAW_TCP counts as off, without a problem. The pointer returned stays valid because
    // the case outlives the call.
    DoorArguments a = parseDoorArguments(c.args, [&](const char* name) -> const char* {
      auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    });
    EXPECT_EQ(a.commandLine, c.commandLine);
    EXPECT_EQ(a.options.utf8, c.utf8);
    EXPECT_EQ(a.options.rawTcp, c.rawTcp);
    EXPECT_EQ(a.options.problems.size(), c.problems);
  }
}

TEST(DoorOptionsTest, ConnectAndProtocolsTakeAValue) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // Protocol letters come back in capitals, in the order first named and without repeats, so zXz
    // gives ZX. One unknown letter drops the whole list: ZK gives an empty text, not Z, and that
    // stands for every protocol.
    std::string commandLine, connectTo, protocols;
    // True only if --telnet is still in force at the end; a later --raw-tcp takes it back.
    bool telnetAsked;
    std::string problem;  // empty: none
  } cases[] = {
      {"--connect and its value as the next word", {"2", "--connect", "127.0.0.1:4000"}, "2", "127.0.0.1:4000", "",
       false, ""},
      {"--connect=", {"--connect=[::1]:9", "2"}, "2", "[::1]:9", "", false, ""},
      {"--telnet beside it", {"2", "--connect", "h:1", "--telnet"}, "2", "h:1", "", true, ""},
      {"--raw-tcp after --telnet", {"2", "--telnet", "--raw-tcp", "--connect", "h:1"}, "2", "h:1", "", false, ""},
      {"--connect with nothing after it", {"2", "--connect"}, "2", "", "", false,
       "Option --connect needs HOST:PORT: ignored"},
      {"--protocols", {"2", "--protocols", "z"}, "2", "", "Z", false, ""},
      {"--protocols= in any order and case, each once", {"--protocols=zXz", "2"}, "2", "", "ZX", false, ""},
      {"--protocols naming no protocol", {"2", "--protocols", "ZK"}, "2", "", "", false,
       "Option --protocols \"ZK\" names none of the protocols X, Y, G and Z: every protocol is offered"},
      {"--protocols empty", {"2", "--protocols="}, "2", "", "", false,
       "Option --protocols \"\" names none of the protocols X, Y, G and Z: every protocol is offered"},
      {"a value is not one of the board's words", {"--protocols", "Y", "LOCAL"}, "LOCAL", "", "Y", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorArguments a = parseDoorArguments(c.args, [](const char*) -> const char* { return nullptr; });
    EXPECT_EQ(a.commandLine, c.commandLine);
    EXPECT_EQ(a.options.connectTo, c.connectTo);
    EXPECT_EQ(a.options.protocols, c.protocols);
    EXPECT_EQ(a.options.telnetAsked, c.telnetAsked);
    // The whole list is compared, so a case that expects no problem fails on a stray one, and a
    // case that expects one fails on a second.
    EXPECT_EQ(a.options.problems, c.problem.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.problem});
  }
}

TEST(DoorOptionsTest, ProblemsAreSaidInPrintableWords) {
  // The escape character in the option and the bell in the variable's value must each come out as
  // a question mark, so that showing the message cannot send control codes to a terminal. Problems
  // from the environment come before those from the command line.
  DoorArguments a = parseDoorArguments({"--x\x1b[2J"}, [](const char* name) -> const char* {
    return std::string(name) == "KESTAMOR_RAW_TCP" ? "sometimes\x07" : nullptr;
  });
  ASSERT_EQ(a.options.problems.size(), 2u);
  EXPECT_EQ(a.options.problems[0],
            "Environment variable KESTAMOR_RAW_TCP has the value \"sometimes?\", which is neither on nor off: ignored");
  EXPECT_EQ(a.options.problems[1], "Unknown option --x?[2J on the command line: ignored");
}

// The usage text is kept by hand beside the parser: every option it names
// must be one the parser takes, and every option the parser takes is named.
TEST(DoorOptionsTest, TheUsageTextNamesTheOptionsTheDoorTakes) {
  const std::string usage = doorUsage();
  std::vector<std::string> named;
  // An option counts where two blanks stand before its dashes, and its name runs to the next
  // blank. For "  --utf8 " at 0, end is 8 and the six characters from 2 are taken. Options
  // mentioned elsewhere in the text after a single blank are passed over.
  for (std::size_t at = 0; (at = usage.find("  --", at)) != std::string::npos;) {
    std::size_t end = usage.find(' ', at + 2);
    named.push_back(usage.substr(at + 2, end - at - 2));
    at = end;
  }
  // The order counts as well, so a new option in the usage text needs its place in this list.
  EXPECT_EQ(named, (std::vector<std::string>{"--utf8", "--cp437", "--raw-tcp", "--telnet", "--connect", "--protocols",
                                              "--help", "--version"}));
  // What an option that takes a value is given here.
  const std::map<std::string, std::string> values = {{"--connect", "127.0.0.1:4000"}, {"--protocols", "Z"}};
  for (const std::string& option : named) {
    if (option == "--help" || option == "--version") continue;  // answered before the parser runs
    SCOPED_TRACE(option);
    std::vector<std::string> args = {"1", option};
    // Without its value --connect would be reported as a problem, although the parser knows it.
    if (auto v = values.find(option); v != values.end()) args.push_back(v->second);
    // The lookup is null here, which the parser has to accept as an environment with nothing set.
    EXPECT_TRUE(parseDoorArguments(args, nullptr).options.problems.empty());
  }
}

}  // namespace
}  // namespace kestamor
