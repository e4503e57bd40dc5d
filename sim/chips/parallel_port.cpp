#include "sim/chips/parallel_port.h"

namespace sim {

namespace {

constexpr Pin kDataPins[] = {Pin::kD0, Pin::kD1, Pin::kD2, Pin::kD3,
                             Pin::kD4, Pin::kD5, Pin::kD6, Pin::kD7};

bool high(PinSet pins, Pin pin) {
  return (pins & pin_bit(pin)) != 0;
}

uint8_t status_bits(PinSet pins) {
  uint8_t value = 0;
  for (const RegisterBit& b : ParallelPort::kStatusPins)
    if (high(pins, b.pin) != b.inverted) value |= b.mask;
  return value;
}

}  // namespace

ParallelPort::ParallelPort() {
  update_drive();
}

uint8_t ParallelPort::read(uint16_t reg, PinSet pins) const {
  switch (reg) {
    case kDataRegister: {
      if ((control_ & kControlDataInput) == 0) return data_;
      uint8_t value = 0;
      for (int bit = 0; bit < 8; ++bit)
        if (high(pins, kDataPins[bit])) value |= static_cast<uint8_t>(1u << bit);
      return value;
    }
    case kStatusRegister:
      return static_cast<uint8_t>(kStatusUnusedBits | status_bits(pins));
    case kControlRegister:
      return static_cast<uint8_t>(kControlUnusedBits | control_);
    default:
      return 0xFF;
  }
}

void ParallelPort::write(uint16_t reg, uint8_t value) {
  if (reg == kDataRegister)
    data_ = value;
  else if (reg == kControlRegister)
    control_ = static_cast<uint8_t>(value & ~kControlUnusedBits);
  else
    return;
  update_drive();
}

void ParallelPort::update_drive() {
  PinSet low = 0, high_pins = 0;
  for (const RegisterBit& b : kControlPins)
    if (((control_ & b.mask) != 0) == b.inverted) low |= pin_bit(b.pin);
  if ((control_ & kControlDataInput) == 0) {
    // D0..D7 are pins 2..9 in order: the latch, shifted onto them, is their drive.
    static_assert(static_cast<int>(Pin::kD7) - static_cast<int>(Pin::kD0) == 7);
    constexpr unsigned kShift = static_cast<unsigned>(Pin::kD0);
    high_pins = PinSet{data_} << kShift;
    low |= PinSet{static_cast<uint8_t>(~data_)} << kShift;
  }
  pulled_low_ = low;
  driven_high_ = high_pins;
}

}  // namespace sim
