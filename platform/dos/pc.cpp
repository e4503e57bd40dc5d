// The seam on a real PC under DOS: port instructions, a segment-relative read, and the BIOS and
// DOS services through the call gate.
#include "platform/pc.h"

#include "platform/dos/bios.h"

namespace dos {

void initregs(biosregs* regs) {
  *regs = biosregs{};
  regs->ds = regs->es = ds();
  regs->fs = fs();
  regs->gs = gs();
  regs->eflags = eflags() & ~kCarryFlag;
}

}  // namespace dos

namespace {

constexpr uint8_t kVideo = 0x10;
constexpr uint8_t kKeyboard = 0x16;
constexpr uint8_t kDos = 0x21;

// Every video call here is on display page 0.
dos::biosregs VideoCall(uint8_t function) {
  dos::biosregs r;
  dos::initregs(&r);
  r.ah = function;
  r.bh = 0;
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
  dos::biosregs r = VideoCall(0x0F);
  dos::intcall(kVideo, &r, &r);
  return {r.al, r.ah};
}

void set_video_mode(uint8_t mode) {
  dos::biosregs r = VideoCall(0x00);
  r.al = mode;
  dos::intcall(kVideo, &r, nullptr);
}

void set_cursor_position(uint8_t row, uint8_t column) {
  dos::biosregs r = VideoCall(0x02);
  r.dh = row;
  r.dl = column;
  dos::intcall(kVideo, &r, nullptr);
}

CursorState cursor_state() {
  dos::biosregs r = VideoCall(0x03);
  dos::intcall(kVideo, &r, &r);
  return {r.dh, r.dl, r.cx};
}

void set_cursor_shape(uint16_t shape) {
  dos::biosregs r = VideoCall(0x01);
  r.cx = shape;
  dos::intcall(kVideo, &r, nullptr);
}

void write_char_attr(uint8_t character, uint8_t attribute) {
  dos::biosregs r = VideoCall(0x09);
  r.al = character;
  r.bl = attribute;
  r.cx = 1;
  dos::intcall(kVideo, &r, nullptr);
}

void scroll_up(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom,
               uint8_t right) {
  dos::biosregs r = VideoCall(0x06);
  r.al = lines;
  r.bh = attribute;
  r.ch = top;
  r.cl = left;
  r.dh = bottom;
  r.dl = right;
  dos::intcall(kVideo, &r, nullptr);
}

bool key_waiting() {
  dos::biosregs r;
  dos::initregs(&r);
  r.ah = 0x01;
  dos::intcall(kKeyboard, &r, &r);
  return (r.eflags & dos::kZeroFlag) == 0;
}

Key read_key() {
  dos::biosregs r;
  dos::initregs(&r);
  r.ah = 0x00;
  dos::intcall(kKeyboard, &r, &r);
  return {r.al, r.ah};
}

TimeOfDay time_of_day() {
  dos::biosregs r;
  dos::initregs(&r);
  r.ah = 0x2C;
  dos::intcall(kDos, &r, &r);
  return {r.ch, r.cl, r.dh, r.dl};
}

bool break_flag() {
  dos::biosregs r;
  dos::initregs(&r);
  r.ax = 0x3300;
  dos::intcall(kDos, &r, &r);
  return r.dl != 0;
}

void set_break_flag(bool on) {
  dos::biosregs r;
  dos::initregs(&r);
  r.ax = 0x3301;
  r.dl = on ? 1 : 0;
  dos::intcall(kDos, &r, nullptr);
}

void terminate(uint8_t exit_code) {
  dos::biosregs r;
  dos::initregs(&r);
  r.ah = 0x4C;
  r.al = exit_code;
  dos::intcall(kDos, &r, nullptr);
  // DOS does not come back from function 4Ch.
  for (;;) asm volatile("hlt");
}

}  // namespace pc
