// The video BIOS (int 10h) of a PC with a CGA or an MDA, text modes only, display page 0.
//
// Everything it knows lives where the PC BIOS keeps it: the mode, geometry and cursor in the BIOS
// data area, the cells (character byte, then attribute byte) in the adapter's text buffer at
// 0xB8000 (colour modes 0..3) or 0xB0000 (mode 7). A real-mode program that reads those bytes
// itself sees what these calls did.
//
// Rows and columns count from 0, as the BIOS counts them. The calls a program makes for every
// character it puts on the screen are inline.
#pragma once

#include <stdint.h>

#include "sim/bios/screen.h"
#include "sim/memory.h"

namespace sim {

class VideoBios {
 public:
  static constexpr int kRows = ScreenSnapshot::kRows;
  static constexpr uint8_t kMonochromeMode = 7;
  static constexpr uint32_t kColourBuffer = 0xB8000;
  static constexpr uint32_t kMonoBuffer = 0xB0000;
  // The adapters' memory: cell addresses wrap within it, as the adapter decodes them.
  static constexpr uint32_t kColourMemorySize = 0x4000;
  static constexpr uint32_t kMonoMemorySize = 0x1000;
  // The address window from each buffer's start that the adapter's memory answers in.
  static constexpr uint32_t kBufferWindowSize = 0x8000;
  // Light grey on black: the attribute of the blanks a mode set leaves.
  static constexpr uint8_t kNormalAttribute = 0x07;
  // Bit 5 of the cursor's start line (CH of the shape) switches the CRTC's cursor off.
  static constexpr uint16_t kCursorOff = 0x2000;

  explicit VideoBios(Memory& memory) : memory_(memory) {}

  // The state the BIOS leaves after the power-on self test with the display in `mode` (0, 1, 2,
  // 3 or 7; anything else throws std::invalid_argument): the mode set, the text buffer blank
  // (space, attribute 0x07), the cursor home with the mode's default shape.
  void power_on(uint8_t mode);

  // AH=0Fh: AL and AH.
  uint8_t mode() const { return memory_.read8(bda::kVideoMode); }
  uint8_t columns() const { return memory_.read8(bda::kVideoColumns); }

  // AH=00h. Bit 7 of `mode` keeps the buffer as it is, as on EGA/VGA BIOSes; otherwise the
  // adapter's whole memory is filled with blanks (0x0720). The cursor goes home on every page
  // and takes the mode's default shape (0x0607 colour, 0x0B0C monochrome). A mode this PC cannot
  // show (graphics modes, 4..6 and 8 up) is ignored and the current mode stays in force.
  void set_mode(uint8_t mode);

  // AH=01h: CH is the start scan line, CL the end line. Bit 5 of CH turns the cursor off: that is
  // how VGA reads it and what programs write (0x2000, 0x2607) to hide the cursor. (A CGA's 6845
  // would read CH bits 6..5 = 11 as a fast-blinking cursor; this model calls it hidden.)
  void set_cursor_shape(uint16_t cx);
  uint16_t cursor_shape() const;
  bool cursor_visible() const;

  // AH=02h, page 0. Stored as given, also past the edge of the screen: the BIOS does not check,
  // and the CRTC then shows no cursor.
  void set_cursor_position(uint8_t row, uint8_t column) {
    memory_.write16(bda::kCursorPositions, static_cast<uint16_t>(row << 8 | column));
  }
  uint8_t cursor_row() const { return memory_.read8(bda::kCursorPositions + 1); }
  uint8_t cursor_column() const { return memory_.read8(bda::kCursorPositions); }

  // AH=09h, page 0: `count` copies of the cell from the cursor on, running into the following
  // rows; the cursor does not move. Past the last cell of the screen the copies go on into the
  // rest of the adapter's memory (off-screen) and wrap at its end, as the BIOS's plain address
  // arithmetic does. A count of 0 writes nothing.
  void write_char_attr(uint8_t ch, uint8_t attr, uint16_t count) {
    const uint32_t first = uint32_t{cursor_row()} * columns() + cursor_column();
    const uint16_t value = static_cast<uint16_t>(attr << 8 | ch);
    // cell_address, with the buffer and its size looked up once for the run of cells.
    const uint32_t buffer_start = buffer(), wrap = memory_size() - 1;
    for (uint32_t i = 0; i < count; ++i)
      memory_.write16(buffer_start + (((first + i) * 2) & wrap), value);
  }

  // AH=06h, page 0: moves the window's rows up by `lines` and blanks the rows freed at the bottom
  // with spaces in `attr`. `lines` 0, or at least the window's height, blanks the whole window.
  // The window is clipped to the screen (bottom to row 24, right to the last column) as EGA/VGA
  // BIOSes do; a window whose top is below its bottom or whose left is right of its right edge
  // leaves the screen alone.
  void scroll_up(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom,
                 uint8_t right);

  // The cell at (row, col) of page 0; 0 outside the screen.
  uint8_t char_at(int row, int col) const;
  uint8_t attr_at(int row, int col) const;

  ScreenSnapshot snapshot() const;

 private:
  bool monochrome() const { return mode() == kMonochromeMode; }
  uint32_t buffer() const { return monochrome() ? kMonoBuffer : kColourBuffer; }
  uint32_t memory_size() const { return monochrome() ? kMonoMemorySize : kColourMemorySize; }
  // Address of the cell `index` cells into page 0, wrapped within the adapter's memory.
  uint32_t cell_address(uint32_t index) const {
    return buffer() + ((index * 2) & (memory_size() - 1));
  }

  Memory& memory_;
};

}  // namespace sim
