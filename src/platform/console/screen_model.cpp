/*
 * Moves text in and out of the 25 by 80 cell grid, each cell holding a character and its
 * attribute.
 */
#include "platform/console/screen_model.h"

namespace kestamor {

std::string ScreenModel::rowText(int row, int col, int len) const {
  std::string out;
  for (int c = col; c < col + len && c <= kCols; ++c) out.push_back(static_cast<char>(at(row, c).ch));
  return out;
}

void writeVideo(ScreenModel& screen, std::string_view text, int row, int col, std::uint8_t attr) {
  if (row < 1 || col < 1 || col > ScreenModel::kCols) return;
  // Row 2, column 1 gives index 80; a row past 25 starts at 2000 or more, so nothing is written.
  int index = (row - 1) * ScreenModel::kCols + (col - 1);
  for (char ch : text) {
    if (index >= ScreenModel::kRows * ScreenModel::kCols) break;
    screen.cells[static_cast<std::size_t>(index++)] = Cell{static_cast<std::uint8_t>(ch), attr};
  }
}

}  // namespace kestamor
