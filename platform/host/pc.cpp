// Each function of the seam is one forward to the virtual PC the program currently runs on.
#include "platform/pc.h"

#include "app/program.h"
#include "platform/host/host.h"

namespace {
sim::Machine* current = nullptr;
sim::Machine& pc_() {
  return *current;
}
}  // namespace

namespace pc {

uint8_t inb(uint16_t port) {
  return pc_().in(port);
}
void outb(uint16_t port, uint8_t value) {
  pc_().out(port, value);
}
uint8_t peek(uint32_t linear_address) {
  return pc_().memory().read8(linear_address);
}

VideoState video_state() {
  pc_().video_call_begins(0x0F);
  return {pc_().video().mode(), pc_().video().columns()};
}
void set_video_mode(uint8_t mode) {
  pc_().video_call_begins(0x00);
  pc_().video().set_mode(mode);
}
void set_cursor_position(uint8_t row, uint8_t column) {
  pc_().video_call_begins(0x02);
  pc_().video().set_cursor_position(row, column);
}
CursorState cursor_state() {
  pc_().video_call_begins(0x03);
  sim::VideoBios& v = pc_().video();
  return {v.cursor_row(), v.cursor_column(), v.cursor_shape()};
}
void set_cursor_shape(uint16_t shape) {
  pc_().video_call_begins(0x01);
  pc_().video().set_cursor_shape(shape);
}
void write_char_attr(uint8_t character, uint8_t attribute) {
  pc_().video_call_begins(0x09);
  pc_().video().write_char_attr(character, attribute, 1);
}
void scroll_up(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom,
               uint8_t right) {
  pc_().video_call_begins(0x06);
  pc_().video().scroll_up(lines, attribute, top, left, bottom, right);
}

bool key_waiting() {
  return pc_().key_waiting();
}
Key read_key() {
  uint16_t word = pc_().read_key();
  return {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)};
}

TimeOfDay time_of_day() {
  sim::TimeOfDay::Reading r = pc_().dos_time_of_day();
  return {r.hours, r.minutes, r.seconds, r.hundredths};
}
uint16_t psp_segment() {
  return pc_().psp_segment();
}
bool break_flag() {
  return pc_().break_flag();
}
void set_break_flag(bool on) {
  pc_().set_break_flag(on);
}
void terminate(uint8_t exit_code) {
  pc_().terminate(exit_code);
}

}  // namespace pc

namespace host {

sim::Stop RunOnMachine(sim::Machine& machine, const std::function<void()>& code) {
  sim::Machine* outer = current;
  current = &machine;
  sim::Stop stop{0, ""};
  try {
    code();
  } catch (const sim::Stop& s) {
    stop = s;
  }
  current = outer;
  return stop;
}

sim::Stop RunBuiltInProgram(sim::Machine& machine) {
  return RunOnMachine(machine, RunProgram);
}

}  // namespace host
