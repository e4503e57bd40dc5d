#include "sim/bios/keyboard_bios.h"

namespace sim {

namespace {

constexpr uint32_t kSegment = 0x400;
constexpr uint16_t kStart = bda::kKeyboardBuffer - kSegment;
constexpr uint16_t kEnd = bda::kKeyboardBufferEnd - kSegment;

uint16_t advance(uint16_t offset) {
  offset = static_cast<uint16_t>(offset + 2);
  return offset == kEnd ? kStart : offset;
}

}  // namespace

void KeyboardBios::power_on() {
  memory_.write16(bda::kKeyboardHead, kStart);
  memory_.write16(bda::kKeyboardTail, kStart);
}

bool KeyboardBios::type(uint16_t word) {
  uint16_t next = advance(tail());
  if (next == head()) return false;
  memory_.write16(kSegment + tail(), word);
  memory_.write16(bda::kKeyboardTail, next);
  return true;
}

void KeyboardBios::type_ctrl_break() {
  power_on();
  memory_.write8(bda::kBreakFlag, memory_.read8(bda::kBreakFlag) | 0x80);
  type(0x0000);
}

bool KeyboardBios::has_key() const {
  return head() != tail();
}

uint16_t KeyboardBios::peek() const {
  return has_key() ? memory_.read16(kSegment + head()) : 0;
}

uint16_t KeyboardBios::take() {
  if (!has_key()) return 0;
  uint16_t word = memory_.read16(kSegment + head());
  memory_.write16(bda::kKeyboardHead, advance(head()));
  return word;
}

int KeyboardBios::count() const {
  return ((tail() - head() + 32) % 32) / 2;
}

uint16_t KeyboardBios::head() const {
  return memory_.read16(bda::kKeyboardHead);
}
uint16_t KeyboardBios::tail() const {
  return memory_.read16(bda::kKeyboardTail);
}

}  // namespace sim
