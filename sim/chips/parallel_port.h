// A standard PC parallel port (SPP) with a bidirectional data register, as its three registers
// and the DB-25 pins behind them.
//
//   base+0  data: a write sets the output latch of D0..D7 (pins 2..9). The lines are driven
//           push-pull from the latch while control bit 5 is 0; with bit 5 set they are
//           inputs. A read gives the latch while bit 5 is 0, the pin levels while it is 1.
//   base+1  status, read only: bit 7 nBusy (pin 11, inverted), 6 nAck (pin 10), 5 PaperOut
//           (pin 12), 4 Select (pin 13), 3 nError (pin 15); bits 2..0 read 1.
//   base+2  control: bit 0 nStrobe (pin 1, inverted), 1 nAutoFd (pin 14, inverted), 2 nInit
//           (pin 16), 3 nSelectIn (pin 17, inverted), 4 IRQ enable, 5 data lines as inputs;
//           bits 6 and 7 read 1 and ignore writes.
//
// The four control outputs are open collector: a pin is either pulled low by the port or left
// to a pull-up. Reading the control register gives the output latch, bits 0 to 5 as written,
// not the pins: a program's read-modify-write of one line must not take over the level that a
// device pulls on another (the sensor's 0 on SDA while the clock changes). The pins
// themselves are read where a port has input buffers for them, in the status register. The
// interrupt on nAck is not raised.
//
// The port knows nothing of what is plugged in: reads take the levels on its pins from the
// caller, and it tells which pins it drives.
#pragma once

#include <stdint.h>

#include <array>

namespace sim {

// DB-25 pins by number.
enum class Pin : uint8_t {
  kStrobe = 1,
  kD0 = 2,
  kD1,
  kD2,
  kD3,
  kD4,
  kD5,
  kD6,
  kD7 = 9,
  kAck = 10,
  kBusy = 11,
  kPaperOut = 12,
  kSelect = 13,
  kAutoFeed = 14,
  kError = 15,
  kInit = 16,
  kSelectIn = 17,
};

// A set of pins: bit n stands for pin n.
using PinSet = uint32_t;
constexpr PinSet pin_bit(Pin pin) {
  return PinSet{1} << static_cast<unsigned>(pin);
}
// Levels of pins: a pin's bit is 1 when the pin is high.
constexpr PinSet kAllPinsHigh = 0x3FFFEu;

// A register bit and the pin behind it. `inverted`: the bit is 1 when the pin is low.
struct RegisterBit {
  uint16_t reg;  // offset from the port's base
  uint8_t mask;
  bool inverted;
  Pin pin;

  // The pin's level that the register's value `value` stands for: true for high.
  constexpr bool pin_high(uint8_t value) const { return ((value & mask) != 0) != inverted; }
};

class ParallelPort {
 public:
  static constexpr uint16_t kDataRegister = 0;
  static constexpr uint16_t kStatusRegister = 1;
  static constexpr uint16_t kControlRegister = 2;

  // Control bits 0 to 3 are the four output lines; bit 4 enables the interrupt on nAck, bit 5
  // makes the data lines inputs, and bits 6 and 7 do not exist (they read 1).
  static constexpr uint8_t kControlLines = 0x0F;
  static constexpr uint8_t kControlIrqEnable = 0x10;
  static constexpr uint8_t kControlDataInput = 0x20;
  static constexpr uint8_t kControlUnusedBits = 0xC0;
  // Status bits 2 to 0 have no pin and read 1.
  static constexpr uint8_t kStatusUnusedBits = 0x07;

  static constexpr RegisterBit kStatusPins[] = {
      {kStatusRegister, 0x80, true, Pin::kBusy},      {kStatusRegister, 0x40, false, Pin::kAck},
      {kStatusRegister, 0x20, false, Pin::kPaperOut}, {kStatusRegister, 0x10, false, Pin::kSelect},
      {kStatusRegister, 0x08, false, Pin::kError},
  };
  static constexpr RegisterBit kControlPins[] = {
      {kControlRegister, 0x01, true, Pin::kStrobe},
      {kControlRegister, 0x02, true, Pin::kAutoFeed},
      {kControlRegister, 0x04, false, Pin::kInit},
      {kControlRegister, 0x08, true, Pin::kSelectIn},
  };

  // The register bit behind `pin`: D0..D7 are data bits 0..7, the others as in the tables.
  static constexpr RegisterBit register_bit(Pin pin) {
    if (pin >= Pin::kD0 && pin <= Pin::kD7) {
      const int bit = static_cast<int>(pin) - static_cast<int>(Pin::kD0);
      return {kDataRegister, static_cast<uint8_t>(1u << bit), false, pin};
    }
    for (const RegisterBit& b : kStatusPins)
      if (b.pin == pin) return b;
    for (const RegisterBit& b : kControlPins)
      if (b.pin == pin) return b;
    return {kStatusRegister, 0, false, pin};  // no register bit: never reached for a real pin
  }

  // The state the BIOS leaves a printer port in after initialising the printer: nInit high,
  // nSelectIn asserted, nStrobe and nAutoFd released, data lines driven low.
  static constexpr uint8_t kDataAtPowerOn = 0x00;
  static constexpr uint8_t kControlAtPowerOn = 0x0C;

  ParallelPort();

  // `pins`: the level on every pin, as the connector sees it.
  uint8_t read(uint16_t reg, PinSet pins) const {
    switch (reg) {
      case kDataRegister:
        if ((control_ & kControlDataInput) == 0) return data_;
        return static_cast<uint8_t>(pins >> kDataShift);
      case kStatusRegister: {
        uint8_t value = kStatusUnusedBits;
        for (const RegisterBit& b : kStatusPins)
          if (((pins & pin_bit(b.pin)) != 0) != b.inverted) value |= b.mask;
        return value;
      }
      case kControlRegister:
        return static_cast<uint8_t>(kControlUnusedBits | control_);
      default:
        return 0xFF;
    }
  }
  void write(uint16_t reg, uint8_t value) {
    if (reg == kDataRegister)
      data_ = value;
    else if (reg == kControlRegister)
      control_ = static_cast<uint8_t>(value & ~kControlUnusedBits);
    else
      return;
    update_drive();
  }

  // The pins the port pulls low, and those it drives high (data lines only: the control
  // outputs cannot drive high).
  PinSet pulled_low() const { return pulled_low_; }
  PinSet driven_high() const { return driven_high_; }

  uint8_t data_latch() const { return data_; }
  uint8_t control_latch() const { return control_; }

 private:
  // D0..D7 are pins 2..9 in order: the latch, shifted onto them, is their drive.
  static constexpr unsigned kDataShift = static_cast<unsigned>(Pin::kD0);
  static_assert(static_cast<int>(Pin::kD7) - static_cast<int>(Pin::kD0) == 7);
  // The pins the four control outputs pull low, for each value of control bits 0 to 3.
  static constexpr auto kControlPullsLow = [] {
    std::array<PinSet, 16> low{};
    for (unsigned v = 0; v < 16; ++v)
      for (const RegisterBit& b : kControlPins)
        if (((v & b.mask) != 0) == b.inverted) low[v] |= pin_bit(b.pin);
    return low;
  }();

  void update_drive() {
    PinSet low = kControlPullsLow[control_ & kControlLines], high_pins = 0;
    if ((control_ & kControlDataInput) == 0) {
      high_pins = PinSet{data_} << kDataShift;
      low |= PinSet{static_cast<uint8_t>(~data_)} << kDataShift;
    }
    pulled_low_ = low;
    driven_high_ = high_pins;
  }

  uint8_t data_ = kDataAtPowerOn;
  uint8_t control_ = kControlAtPowerOn;
  PinSet pulled_low_ = 0, driven_high_ = 0;
};

}  // namespace sim
