#include "sim/x86/teletype.h"

namespace sim::x86 {

namespace {

// The cursor to `column` of the next row; `attribute` blanks a row scrolled in.
void next_row(VideoBios& video, uint8_t row, uint8_t column, uint8_t attribute) {
  constexpr int kLastRow = VideoBios::kRows - 1;
  if (row < kLastRow) return video.set_cursor_position(static_cast<uint8_t>(row + 1), column);
  video.scroll_up(1, attribute, 0, 0, kLastRow, static_cast<uint8_t>(video.columns() - 1));
  video.set_cursor_position(row, column);
}

}  // namespace

void teletype(VideoBios& video, uint8_t character) {
  const uint8_t row = video.cursor_row(), column = video.cursor_column();
  const uint8_t attribute = video.attr_at(row, column);
  switch (character) {
    case 0x07:
      return;
    case 0x08:
      if (column > 0) video.set_cursor_position(row, static_cast<uint8_t>(column - 1));
      return;
    case 0x0A:
      return next_row(video, row, column, attribute);
    case 0x0D:
      return video.set_cursor_position(row, 0);
    default:
      break;
  }
  video.write_char_attr(character, attribute, 1);
  if (column + 1 < video.columns())
    video.set_cursor_position(row, static_cast<uint8_t>(column + 1));
  else
    next_row(video, row, 0, attribute);
}

}  // namespace sim::x86
