/*
 * Draws the pop-up as plain cell writes, so neither the terminal's cursor nor its colour takes
 * part. Whether the box is up decides what a text means: the first one saves the covered cells
 * before the frame overwrites them, later ones replace the status line, and an empty one puts the
 * saved cells back.
 */
#include "term/status_box.h"

#include <algorithm>

namespace kestamor {

namespace {
constexpr int kFirstLine = 11, kSecondLine = 12, kStatusLine = 14;
}

std::string centredField(std::string_view text) {
  // "GAME.ZIP" has 8 characters, so 17 - 4 = 13 blanks lead and 14 follow. The fixed width also
  // wipes a longer text shown before.
  int lead = std::max(0, 17 - static_cast<int>(text.size()) / 2);
  std::string field(static_cast<std::size_t>(lead), ' ');
  field.append(text);
  field.resize(StatusBox::kFieldWidth, ' ');
  return field;
}

void StatusBox::show(std::string_view text) {
  if (!open_) {
    open();
    // Without a bar, find gives npos and substr(0, npos) is the whole text.
    std::size_t bar = text.find('|');
    writeVideo(screen_, centredField(text.substr(0, bar)), kFirstLine, kTextCol, kAttr);
    if (bar != std::string_view::npos)
      writeVideo(screen_, centredField(text.substr(bar + 1)), kSecondLine, kTextCol, kAttr);
  } else if (!text.empty()) {
    writeVideo(screen_, centredField(text), kStatusLine, kTextCol, kAttr);
  } else {
    close();
  }
}

void StatusBox::open() {
  open_ = true;
  std::size_t i = 0;
  for (int row = kTop; row <= kBottom; ++row)
    for (int col = kLeft; col <= kRight; ++col) saved_[i++] = screen_.at(row, col);
  constexpr int inner = kRight - kLeft - 1;
  writeVideo(screen_, "\xC9" + std::string(inner, '\xCD') + "\xBB", kTop, kLeft, kAttr);
  for (int row = kTop + 1; row < kBottom; ++row)
    writeVideo(screen_, "\xBA" + std::string(inner, ' ') + "\xBA", row, kLeft, kAttr);
  writeVideo(screen_, "\xC8" + std::string(inner, '\xCD') + "\xBC", kBottom, kLeft, kAttr);
}

void StatusBox::close() {
  open_ = false;
  // The same row-by-row order as in open(), so each saved cell returns to its own place.
  std::size_t i = 0;
  for (int row = kTop; row <= kBottom; ++row)
    for (int col = kLeft; col <= kRight; ++col) screen_.at(row, col) = saved_[i++];
}

}  // namespace kestamor
