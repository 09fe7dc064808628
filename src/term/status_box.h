#pragma once
// The local pop-up box in the middle of the screen that shows what is being
// sent and how far it has got. It is drawn straight into the local cells,
// keeps the 240 cells it covers and puts them back when it closes; nothing
// of it goes to the caller.
#include <array>
#include <string>
#include <string_view>

#include "platform/console/screen_model.h"

namespace kestamor {

class StatusBox {
 public:
  static constexpr int kTop = 10, kBottom = 15, kLeft = 20, kRight = 59;
  static constexpr int kTextCol = 22, kFieldWidth = 35;
  static constexpr std::uint8_t kAttr = 112;  // black on light grey

  explicit StatusBox(ScreenModel& screen) : screen_(screen) {}
  StatusBox(const StatusBox&) = delete;
  StatusBox& operator=(const StatusBox&) = delete;

  // Closed: opens the box and shows text on its first line, or the part
  // before the first "|" on the first line and the rest on the second.
  // Open: a text goes to the status line; an empty text closes the box.
  void show(std::string_view text);
  bool isOpen() const { return open_; }

 private:
  static constexpr int kCells = (kBottom - kTop + 1) * (kRight - kLeft + 1);
  void open();
  void close();

  ScreenModel& screen_;
  bool open_ = false;
  std::array<Cell, kCells> saved_{};
};

// The text centred in the box's 35-character field: (17 - length / 2) blanks
// (never fewer than 0), then the text, cut or filled with blanks to 35.
std::string centredField(std::string_view text);

}  // namespace kestamor
