#pragma once
// What the door and the sysop's monitor (kestamor-spy) say to each other on
// the node's socket. Every message is a frame: one type byte, a 16-bit
// length (low byte first) and that many bytes.
//   door -> monitor
//     'I' the call at a glance: caller, CD, minutes left, separated by TAB
//     'S' the whole local screen: cursor row, cursor column, then the 2000
//         cells as character and attribute bytes
//     'D' the cells that changed: cursor row, cursor column, then runs of
//         (first cell, low byte first; count, low byte first; cells)
//     'T' one byte, 1 when this monitor's keys are taken, 0 when another
//         monitor has the keyboard
//   monitor -> door
//     'K' one key in the door's own form: one character, or NUL and a scan
//         code
// Nothing else is accepted: a monitor that sends anything else is dropped.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/console/screen_model.h"

namespace kestamor::monitor {

constexpr char kInfo = 'I';
constexpr char kScreen = 'S';
constexpr char kChanges = 'D';
constexpr char kTyping = 'T';
constexpr char kKey = 'K';

constexpr std::size_t kHeader = 3;
constexpr std::size_t kMaxPayload = 65535;

std::string frame(char type, std::string_view payload);

// The whole screen, as an 'S' frame.
std::string screenFrame(const ScreenModel& screen);
// What turns `from` into `to`: a 'D' frame, the whole screen when that is
// shorter, or "" when nothing changed.
std::string changesFrame(const ScreenModel& from, const ScreenModel& to);
// Applies an 'S' or 'D' payload; false (screen unchanged) when malformed.
bool applyScreen(ScreenModel& screen, char type, std::string_view payload);

// Whether a 'K' payload is a key the door takes: one character that is not
// NUL, or NUL and a scan code.
bool validKey(std::string_view payload);

struct Frame {
  char type = 0;
  std::string payload;
};

// Cuts frames out of a byte stream as it arrives.
class FrameReader {
 public:
  void feed(std::string_view bytes) { buffer_.append(bytes); }
  // The next whole frame, or nothing until more bytes come.
  std::optional<Frame> next();
  // Bytes held that do not yet make a frame.
  std::size_t pending() const { return buffer_.size(); }

 private:
  std::string buffer_;
};

}  // namespace kestamor::monitor
