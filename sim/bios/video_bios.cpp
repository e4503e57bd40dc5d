#include "sim/bios/video_bios.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace sim {

namespace {

// BIOS data area bytes the mode set fills in besides those the rest of the system reads.
constexpr uint32_t kPageStart = 0x44E;       // word: offset of the active page in the buffer
constexpr uint32_t kModeControl = 0x465;     // last value written to the mode control register
constexpr uint32_t kPaletteControl = 0x466;  // last value written to the colour select register

constexpr uint16_t kBlank = VideoBios::kNormalAttribute << 8 | ' ';

struct ModeInfo {
  uint8_t columns;
  uint16_t page_size;
  uint8_t mode_control;
  bool monochrome;
};

// The alphanumeric modes of the CGA and the MDA, with the mode control register values the IBM
// BIOS programs for them.
bool mode_info(uint8_t mode, ModeInfo* info) {
  switch (mode) {
    case 0:
      *info = {40, 0x0800, 0x2C, false};
      return true;
    case 1:
      *info = {40, 0x0800, 0x28, false};
      return true;
    case 2:
      *info = {80, 0x1000, 0x2D, false};
      return true;
    case 3:
      *info = {80, 0x1000, 0x29, false};
      return true;
    case VideoBios::kMonochromeMode:
      *info = {80, 0x1000, 0x29, true};
      return true;
    default:
      return false;
  }
}

}  // namespace

void VideoBios::power_on(uint8_t mode) {
  ModeInfo info;
  if (mode > 0x7F || !mode_info(mode, &info)) {
    throw std::invalid_argument("video mode " + std::to_string(mode) +
                                " is not a text mode (0, 1, 2, 3 or 7)");
  }
  // The equipment switches tell the BIOS which display to start: 01 40x25 colour, 10 80x25
  // colour, 11 monochrome.
  uint8_t display = info.monochrome ? 3 : info.columns == 40 ? 1 : 2;
  memory_.write8(bda::kEquipment,
                 static_cast<uint8_t>((memory_.read8(bda::kEquipment) & ~0x30) | display << 4));
  set_mode(mode);
}

void VideoBios::set_mode(uint8_t requested) {
  uint8_t mode = requested & 0x7F;
  bool keep_buffer = (requested & 0x80) != 0;
  ModeInfo info;
  if (!mode_info(mode, &info)) return;

  memory_.write8(bda::kVideoMode, mode);
  memory_.write16(bda::kVideoColumns, info.columns);
  memory_.write16(bda::kVideoPageSize, info.page_size);
  memory_.write16(kPageStart, 0);
  for (uint32_t page = 0; page < 8; ++page) memory_.write16(bda::kCursorPositions + 2 * page, 0);
  memory_.write16(bda::kCursorShape, info.monochrome ? 0x0B0C : 0x0607);
  memory_.write8(bda::kActivePage, 0);
  memory_.write16(bda::kCrtcBase, info.monochrome ? 0x3B4 : 0x3D4);
  memory_.write8(kModeControl, info.mode_control);
  memory_.write8(kPaletteControl, 0x30);
  memory_.write8(bda::kVideoRows, kRows - 1);

  if (keep_buffer) return;
  for (uint32_t offset = 0; offset < memory_size(); offset += 2) {
    memory_.write16(buffer() + offset, kBlank);
  }
}

void VideoBios::set_cursor_shape(uint16_t cx) {
  memory_.write16(bda::kCursorShape, cx);
}
uint16_t VideoBios::cursor_shape() const {
  return memory_.read16(bda::kCursorShape);
}
bool VideoBios::cursor_visible() const {
  return (cursor_shape() & kCursorOff) == 0;
}

void VideoBios::scroll_up(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom,
                          uint8_t right) {
  if (columns() == 0) return;
  int last_row = std::min<int>(bottom, kRows - 1);
  int last_column = std::min<int>(right, columns() - 1);
  if (top > last_row || left > last_column) return;

  int height = last_row - top + 1;
  int shift = (lines == 0 || lines >= height) ? height : lines;
  auto index = [this](int row, int col) { return static_cast<uint32_t>(row * columns() + col); };
  for (int row = top; row + shift <= last_row; ++row) {
    for (int col = left; col <= last_column; ++col) {
      memory_.write16(cell_address(index(row, col)),
                      memory_.read16(cell_address(index(row + shift, col))));
    }
  }
  uint16_t blank = static_cast<uint16_t>(attr << 8 | ' ');
  for (int row = last_row - shift + 1; row <= last_row; ++row) {
    for (int col = left; col <= last_column; ++col) {
      memory_.write16(cell_address(index(row, col)), blank);
    }
  }
}

uint8_t VideoBios::char_at(int row, int col) const {
  if (row < 0 || row >= kRows || col < 0 || col >= columns()) return 0;
  return memory_.read8(cell_address(static_cast<uint32_t>(row * columns() + col)));
}

uint8_t VideoBios::attr_at(int row, int col) const {
  if (row < 0 || row >= kRows || col < 0 || col >= columns()) return 0;
  return memory_.read8(cell_address(static_cast<uint32_t>(row * columns() + col)) + 1);
}

ScreenSnapshot VideoBios::snapshot() const {
  ScreenSnapshot s;
  s.mode = mode();
  s.columns = columns();
  s.cursor_row = cursor_row();
  s.cursor_column = cursor_column();
  s.cursor_visible = cursor_visible();
  s.cursor_shape = cursor_shape();
  uint32_t cells = uint32_t{kRows} * s.columns;
  s.characters.reserve(cells);
  s.attributes.reserve(cells);
  for (uint32_t i = 0; i < cells; ++i) {
    uint32_t a = cell_address(i);
    s.characters.push_back(memory_.read8(a));
    s.attributes.push_back(memory_.read8(a + 1));
  }
  return s;
}

}  // namespace sim
