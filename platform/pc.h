// The seam between the program and the PC it runs on: exactly what a real-mode DOS program
// reaches, and nothing higher. The DOS build implements it with port instructions and a BIOS
// call gate (platform/dos/), the Linux build forwards it to the virtual PC (platform/host/).
// Both define the same free functions, chosen at link time.
#pragma once

#include <stdint.h>

namespace pc {

// --- I/O port space ------------------------------------------------------------------------
uint8_t inb(uint16_t port);
void outb(uint16_t port, uint8_t value);

// --- Real-mode memory: one byte by absolute (linear) address, e.g. the BIOS data area --------
uint8_t peek(uint32_t linear_address);

// --- Video BIOS (int 10h), display page 0 -----------------------------------------------------
struct VideoState {
  uint8_t mode;     // AH=0Fh: AL
  uint8_t columns;  // AH=0Fh: AH
};
VideoState video_state();
void set_video_mode(uint8_t mode);  // AH=00h; clears the screen
// Rows and columns count from 0 here, as the BIOS counts them.
void set_cursor_position(uint8_t row, uint8_t column);  // AH=02h
struct CursorState {
  uint8_t row, column;  // AH=03h: DH, DL
  uint16_t shape;       // AH=03h: CX (start line in CH, end line in CL; CH bit 5 hides it)
};
CursorState cursor_state();
void set_cursor_shape(uint16_t shape);  // AH=01h
// One character with its attribute at the cursor; the cursor does not move.   AH=09h, CX=1
void write_char_attr(uint8_t character, uint8_t attribute);
// Scroll the window (top..bottom, left..right, from 0) up by `lines`, blanking with `attribute`.
void scroll_up(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom,
               uint8_t right);  // AH=06h

// --- Keyboard BIOS (int 16h) ------------------------------------------------------------------
bool key_waiting();  // AH=01h: ZF clear when a key waits; the key stays in the buffer
struct Key {
  uint8_t character;  // AL
  uint8_t scan_code;  // AH
};
Key read_key();  // AH=00h: waits for a key and takes it from the buffer

// --- DOS (int 21h) ----------------------------------------------------------------------------
struct TimeOfDay {
  uint8_t hours, minutes, seconds, hundredths;  // AH=2Ch: CH, CL, DH, DL
};
TimeOfDay time_of_day();
uint16_t psp_segment();                          // AH=62h: BX, the program's PSP
bool break_flag();                               // AX=3300h: DL
void set_break_flag(bool on);                    // AX=3301h
[[noreturn]] void terminate(uint8_t exit_code);  // AH=4Ch

}  // namespace pc
