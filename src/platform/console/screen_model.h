#pragma once
// The local screen as 25 rows of 80 cells (CP437 character, attribute byte),
// rows and columns counted from 1. The console renderer draws it; tests read it.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestamor {

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 7;  // blink << 7 | background << 4 | foreground
  bool operator==(const Cell&) const = default;
};

struct ScreenModel {
  static constexpr int kRows = 25;
  static constexpr int kCols = 80;
  std::array<Cell, kRows * kCols> cells{};
  int cursorRow = 1;
  int cursorCol = 1;

  Cell& at(int row, int col) { return cells[static_cast<std::size_t>((row - 1) * kCols + (col - 1))]; }
  const Cell& at(int row, int col) const {
    return cells[static_cast<std::size_t>((row - 1) * kCols + (col - 1))];
  }
  // The characters of one row, or of columns col .. col + len - 1 of it.
  std::string rowText(int row, int col = 1, int len = kCols) const;
  bool operator==(const ScreenModel&) const = default;
};

// Writes text straight into the cells from (row, column) on, one cell after the
// other (past column 80 it goes on at the next row, past row 25 it stops).
// The cursor does not move.
void writeVideo(ScreenModel& screen, std::string_view text, int row, int col, std::uint8_t attr);

}  // namespace kestamor
