/*
 * Turns the program's words and two environment variables into the door's options and the board's
 * command line. The environment is applied first and the words then run left to right over the
 * same fields, so a later setting replaces an earlier one. Text that is not understood becomes a
 * line in the options' problem list and parsing goes on, leaving it to the caller to log those
 * lines.
 */
#include "core/door_options.h"

#include <optional>
#include <string_view>

namespace kestamor {
namespace {

std::string lowerCase(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Three answers: on, off, or nothing for a text that is neither. Blanks are not trimmed, so " 1"
// is neither.
std::optional<bool> switchValue(const char* text) {
  std::string v = lowerCase(text);
  if (v == "1" || v == "yes" || v == "on" || v == "true") return true;
  if (v.empty() || v == "0" || v == "no" || v == "off" || v == "false") return false;
  return std::nullopt;
}

// What a sysop's odd text shows in the log: control bytes as "?".
std::string printable(std::string_view text) {
  std::string out;
  // Without the cast, bytes from 128 up would be negative where char is signed, and accented or
  // UTF-8 text would turn into "?" as well.
  for (char c : text) out.push_back(static_cast<unsigned char>(c) < 32 || c == 127 ? '?' : c);
  return out;
}

// Leaves value as it was when the variable is unset or its text is neither on nor off; only the
// latter adds a problem line. An empty getEnv counts as nothing being set.
void fromEnvironment(const char* name, bool& value, DoorOptions& options,
                     const std::function<const char*(const char*)>& getEnv) {
  const char* text = getEnv ? getEnv(name) : nullptr;
  if (text == nullptr) return;
  if (std::optional<bool> v = switchValue(text)) {
    value = *v;
    return;
  }
  options.problems.push_back("Environment variable " + std::string(name) + " has the value \"" + printable(text) +
                             "\", which is neither on nor off: ignored");
}

// The protocol letters of a --protocols value, upper case, each once, in
// the order given; empty when a character is none of X, Y, G, Z.
std::string protocolLetters(std::string_view text) {
  std::string out;
  for (char c : text) {
    char up = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    // One foreign letter voids the whole list: "zxZ" gives "ZX", but "XQ" gives nothing, not "X".
    if (std::string_view("XYGZ").find(up) == std::string_view::npos) return {};
    if (out.find(up) == std::string::npos) out.push_back(up);
  }
  return out;
}

}  // namespace

DoorArguments parseDoorArguments(const std::vector<std::string>& args,
                                 const std::function<const char*(const char*)>& getEnv) {
  DoorArguments out;
  DoorOptions& o = out.options;
  fromEnvironment("KESTAMOR_UTF8", o.utf8, o, getEnv);
  fromEnvironment("KESTAMOR_RAW_TCP", o.rawTcp, o, getEnv);
  bool first = true;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word.rfind("--", 0) == 0) {
      // An option with a value takes it after "=" or as the next word.
      auto value = [&](std::string_view name, std::string* into) {
        // The "=" must follow the name directly, so "--connected" is not taken for "--connect".
        if (word.size() > name.size() && word.compare(0, name.size(), name) == 0 && word[name.size()] == '=') {
          *into = word.substr(name.size() + 1);
          return true;
        }
        if (word != name) return false;
        // Advances the outer loop's own index, so the value is not parsed again as a word of the
        // board's command line.
        if (i + 1 < args.size()) *into = args[++i];
        else into->clear();
        return true;
      };
      std::string text;
      if (word == "--utf8") o.utf8 = true;
      else if (word == "--cp437") o.utf8 = false;
      else if (word == "--raw-tcp") o.rawTcp = true, o.telnetAsked = false;
      else if (word == "--telnet") o.rawTcp = false, o.telnetAsked = true;
      else if (value("--connect", &text)) {
        if (text.empty()) o.problems.push_back("Option --connect needs HOST:PORT: ignored");
        else o.connectTo = text;
      } else if (value("--protocols", &text)) {
        std::string letters = protocolLetters(text);
        if (letters.empty())
          o.problems.push_back("Option --protocols \"" + printable(text) +
                               "\" names none of the protocols X, Y, G and Z: every protocol is offered");
        else o.protocols = letters;
      } else o.problems.push_back("Unknown option " + printable(word) + " on the command line: ignored");
      continue;
    }
    // Options never reach this point, so "--utf8 3/1" gives "3/1" with no leading blank.
    if (!first) out.commandLine += ' ';
    out.commandLine += word;
    first = false;
  }
  return out;
}

// One string literal with static lifetime: the caller must not free it.
const char* doorUsage() {
  return "usage: kestamor [OPTION...] NODE[/PORT[/IRQ]]\n"
         "       kestamor [OPTION...] LOCAL\n"
         "A bulletin-board door that opens a library of CD-ROM discs to one caller.\n"
         "The board starts it in the door's start directory (where DOOR.CFG and\n"
         "CDKEST.CFG are), once per caller, with the caller's node; LOCAL is the\n"
         "sysop's own session at this terminal.\n"
         "\n"
         "  --utf8               the caller's terminal speaks UTF-8 (also KESTAMOR_UTF8=1)\n"
         "  --cp437              the caller's terminal shows code page 437 (the default)\n"
         "  --raw-tcp            a TCP socket is a raw byte stream, not telnet\n"
         "                       (also KESTAMOR_RAW_TCP=1)\n"
         "  --telnet             a TCP socket speaks telnet (the default; the\n"
         "                       stream of --connect is raw unless this is given)\n"
         "  --connect HOST:PORT  the caller's line is a TCP stream the door opens\n"
         "                       to a board that listens for it\n"
         "  --protocols LETTERS  offer only these of the protocols X, Y, G and Z\n"
         "  --help               show this text and end\n"
         "  --version            show the version and end\n"
         "\n"
         "See kestamor(1) and kestamor.cfg(5).\n";
}

}  // namespace kestamor
