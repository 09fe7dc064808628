#include "platform/monitor/monitor_protocol.h"

#include <algorithm>

namespace kestamor::monitor {
namespace {

constexpr int kCells = ScreenModel::kRows * ScreenModel::kCols;

void put16(std::string& out, int value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

int get16(std::string_view in, std::size_t at) {
  return static_cast<unsigned char>(in[at]) | static_cast<unsigned char>(in[at + 1]) << 8;
}

void putCursor(std::string& out, const ScreenModel& screen) {
  out.push_back(static_cast<char>(screen.cursorRow));
  out.push_back(static_cast<char>(screen.cursorCol));
}

void putCell(std::string& out, const Cell& cell) {
  out.push_back(static_cast<char>(cell.ch));
  out.push_back(static_cast<char>(cell.attr));
}

}  // namespace

std::string frame(char type, std::string_view payload) {
  if (payload.size() > kMaxPayload) payload = payload.substr(0, kMaxPayload);
  std::string out;
  out.reserve(kHeader + payload.size());
  out.push_back(type);
  put16(out, static_cast<int>(payload.size()));
  out.append(payload);
  return out;
}

std::string screenFrame(const ScreenModel& screen) {
  std::string payload;
  payload.reserve(2 + 2 * kCells);
  putCursor(payload, screen);
  for (const Cell& cell : screen.cells) putCell(payload, cell);
  return frame(kScreen, payload);
}

std::string changesFrame(const ScreenModel& from, const ScreenModel& to) {
  if (from == to) return {};
  std::string payload;
  putCursor(payload, to);
  for (int i = 0; i < kCells;) {
    if (from.cells[static_cast<std::size_t>(i)] == to.cells[static_cast<std::size_t>(i)]) {
      ++i;
      continue;
    }
    // A run goes on over short stretches of equal cells: a run's header
    // costs as much as two cells.
    int end = i + 1;
    for (int same = 0; end < kCells; ++end) {
      if (from.cells[static_cast<std::size_t>(end)] == to.cells[static_cast<std::size_t>(end)]) {
        if (++same > 2) {
          end -= same - 1;
          break;
        }
      } else {
        same = 0;
      }
    }
    end = std::min(end, kCells);
    put16(payload, i);
    put16(payload, end - i);
    for (int k = i; k < end; ++k) putCell(payload, to.cells[static_cast<std::size_t>(k)]);
    i = end;
  }
  if (payload.size() >= 2 + 2 * static_cast<std::size_t>(kCells)) return screenFrame(to);
  return frame(kChanges, payload);
}

bool applyScreen(ScreenModel& screen, char type, std::string_view payload) {
  if (payload.size() < 2) return false;
  int row = static_cast<unsigned char>(payload[0]);
  int col = static_cast<unsigned char>(payload[1]);
  ScreenModel next = screen;
  next.cursorRow = row;
  next.cursorCol = col;
  if (type == kScreen) {
    if (payload.size() != 2 + 2 * static_cast<std::size_t>(kCells)) return false;
    for (int i = 0; i < kCells; ++i) {
      auto& cell = next.cells[static_cast<std::size_t>(i)];
      cell.ch = static_cast<std::uint8_t>(payload[2 + 2 * i]);
      cell.attr = static_cast<std::uint8_t>(payload[3 + 2 * i]);
    }
  } else if (type == kChanges) {
    std::size_t at = 2;
    while (at < payload.size()) {
      if (payload.size() - at < 4) return false;
      int first = get16(payload, at);
      int count = get16(payload, at + 2);
      at += 4;
      if (count == 0 || first + count > kCells || payload.size() - at < 2 * static_cast<std::size_t>(count))
        return false;
      for (int k = 0; k < count; ++k, at += 2) {
        auto& cell = next.cells[static_cast<std::size_t>(first + k)];
        cell.ch = static_cast<std::uint8_t>(payload[at]);
        cell.attr = static_cast<std::uint8_t>(payload[at + 1]);
      }
    }
  } else {
    return false;
  }
  screen = next;
  return true;
}

bool validKey(std::string_view payload) {
  if (payload.size() == 1) return payload[0] != '\0';
  return payload.size() == 2 && payload[0] == '\0';
}

std::optional<Frame> FrameReader::next() {
  if (buffer_.size() < kHeader) return std::nullopt;
  std::size_t length = static_cast<std::size_t>(get16(buffer_, 1));
  if (buffer_.size() < kHeader + length) return std::nullopt;
  Frame f{buffer_[0], buffer_.substr(kHeader, length)};
  buffer_.erase(0, kHeader + length);
  return f;
}

}  // namespace kestamor::monitor
