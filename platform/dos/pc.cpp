// The seam on a real PC under DOS: port instructions, a segment-relative read, and the BIOS and
// DOS services through the call gate. Each call sets the registers its service reads, no more;
// every video call is on display page 0 (BH = 0 where the service reads a page).
#include "platform/pc.h"

#include "platform/dos/bios.h"

namespace {

constexpr uint8_t kVideo = 0x10;
constexpr uint8_t kKeyboard = 0x16;
constexpr uint8_t kDos = 0x21;

uint16_t Pair(uint8_t high, uint8_t low) {
  return static_cast<uint16_t>(high << 8 | low);
}

// A call whose answer is in the registers.
dos::biosregs Ask(uint8_t int_no, uint16_t ax) {
  dos::biosregs r;
  r.ax = ax;
  dos::intcall(int_no, &r, &r);
  return r;
}

}  // namespace

namespace pc {

uint8_t inb(uint16_t port) {
  return dos::inb(port);
}
void outb(uint16_t port, uint8_t value) {
  dos::outb(port, value);
}
uint8_t peek(uint32_t linear_address) {
  return dos::read_linear8(linear_address);
}

VideoState video_state() {
  const dos::biosregs r = Ask(kVideo, 0x0F00);
  return {r.al, r.ah};
}

void set_video_mode(uint8_t mode) {
  dos::biosregs r;
  r.ax = Pair(0x00, mode);
  dos::intcall(kVideo, &r, nullptr);
}

void set_cursor_position(uint8_t row, uint8_t column) {
  dos::biosregs r;
  r.ax = 0x0200;
  r.bx = 0;
  r.dx = Pair(row, column);
  dos::intcall(kVideo, &r, nullptr);
}

CursorState cursor_state() {
  dos::biosregs r;
  r.ax = 0x0300;
  r.bx = 0;
  dos::intcall(kVideo, &r, &r);
  return {r.dh, r.dl, r.cx};
}

void set_cursor_shape(uint16_t shape) {
  dos::biosregs r;
  r.ax = 0x0100;
  r.cx = shape;
  dos::intcall(kVideo, &r, nullptr);
}

void write_char_attr(uint8_t character, uint8_t attribute) {
  dos::biosregs r;
  r.ax = Pair(0x09, character);
  r.bx = attribute;
  r.cx = 1;
  dos::intcall(kVideo, &r, nullptr);
}

void scroll_up(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom,
               uint8_t right) {
  dos::biosregs r;
  r.ax = Pair(0x06, lines);
  r.bx = Pair(attribute, 0);
  r.cx = Pair(top, left);
  r.dx = Pair(bottom, right);
  dos::intcall(kVideo, &r, nullptr);
}

bool key_waiting() {
  return (Ask(kKeyboard, 0x0100).flags & dos::kZeroFlag) == 0;
}

Key read_key() {
  const dos::biosregs r = Ask(kKeyboard, 0x0000);
  return {r.al, r.ah};
}

TimeOfDay time_of_day() {
  const dos::biosregs r = Ask(kDos, 0x2C00);
  return {r.ch, r.cl, r.dh, r.dl};
}

uint16_t psp_segment() {
  return Ask(kDos, 0x6200).bx;
}

bool break_flag() {
  return Ask(kDos, 0x3300).dl != 0;
}

void set_break_flag(bool on) {
  dos::biosregs r;
  r.ax = 0x3301;
  r.dx = on ? 1 : 0;
  dos::intcall(kDos, &r, nullptr);
}

void terminate(uint8_t exit_code) {
  dos::biosregs r;
  r.ax = Pair(0x4C, exit_code);
  dos::intcall(kDos, &r, nullptr);
  // DOS does not come back from function 4Ch.
  for (;;) asm volatile("hlt");
}

}  // namespace pc
