// The sensor adapter on the parallel port's connector: three lines and two pull-ups.
//
//   SCL  pin 1 (nStrobe), pulled up
//   SDA  pins 14 (nAutoFd, the port's output) and 10 (nAck, its input) joined, pulled up
//   VCC  pin 9 (D7): the sensor's supply, present only while the port drives D7 high
//
// Every line is a wired AND of its drivers: it is low when any of them pulls it low (the
// port's pins, the sensor's SDA output, a fault), high when nobody does and a pull-up or a
// push-pull output holds it high, and floating when nothing holds it at all. A floating line
// reads high at the port's TTL inputs but powers nothing.
#pragma once

#include <stdint.h>

#include <array>
#include <string>
#include <string_view>

#include "i2c/lm75_register.h"
#include "sim/chips/parallel_port.h"

namespace sim {

struct LineLevels {
  bool scl, sda, vcc;
  friend bool operator==(const LineLevels&, const LineLevels&) = default;
};

enum class Line : uint8_t { kScl, kSda, kVcc };
constexpr int kLineCount = 3;

struct AdapterLine {
  Line line;
  const char* name;
  Pin pins[2];
  uint8_t pin_count;
  bool pulled_up;
};

inline constexpr AdapterLine kAdapterLines[kLineCount] = {
    {Line::kScl, "scl", {Pin::kStrobe, Pin::kStrobe}, 1, true},
    {Line::kSda, "sda", {Pin::kAutoFeed, Pin::kAck}, 2, true},
    {Line::kVcc, "vcc", {Pin::kD7, Pin::kD7}, 1, false},
};

// The connector pins a line joins, as a set.
constexpr PinSet adapter_line_pins(const AdapterLine& line) {
  PinSet pins = 0;
  for (int i = 0; i < line.pin_count; ++i) pins |= pin_bit(line.pins[i]);
  return pins;
}

// A line's pin in register `reg` of the port, as that register's bit: where a program drives
// the line (control or data register) or reads it back (status register).
constexpr RegisterBit adapter_line_bit(Line line, uint16_t reg) {
  for (const AdapterLine& l : kAdapterLines) {
    if (l.line != line) continue;
    for (int i = 0; i < l.pin_count; ++i)
      if (ParallelPort::register_bit(l.pins[i]).reg == reg)
        return ParallelPort::register_bit(l.pins[i]);
  }
  return {reg, 0, false, Pin::kStrobe};  // no such pin: never asked for below
}

// The adapter's wiring in the port's registers, as the host side sees it (the bus decoder of
// the port's traffic, the check's advice). The program keeps its own table of the same wiring,
// so that the tests on this model check it.
inline constexpr RegisterBit kSclOut = adapter_line_bit(Line::kScl, ParallelPort::kControlRegister);
inline constexpr RegisterBit kSdaOut = adapter_line_bit(Line::kSda, ParallelPort::kControlRegister);
inline constexpr RegisterBit kSdaIn = adapter_line_bit(Line::kSda, ParallelPort::kStatusRegister);
inline constexpr RegisterBit kSupplyOut = adapter_line_bit(Line::kVcc, ParallelPort::kDataRegister);
static_assert(kSclOut.mask != 0 && kSdaOut.mask != 0 && kSdaIn.mask != 0 && kSupplyOut.mask != 0,
              "every line has a pin in the register it is driven or read in");

// The sensors on the bus: an LM75 (or a relative) answers at 1001 A2 A1 A0, 0x48 to 0x4F, by
// how its three address pins are tied (i2c/lm75_register.h); up to eight share the adapter's
// lines. The adapter's own sensor has all three tied low: 0x48.
// What can be wrong with the adapter.
//   kNoSensor       no LM75 at 0x48
//   kWrongAddress   the address pins A2..A0 of the sensor at 0x48 are not tied low; they
//                   float high and the sensor answers at 0x4F instead
//   kSdaStuckLow    something holds SDA low all the time
//   kSclStuckLow    something holds SCL low all the time
enum class Fault { kNone, kNoSensor, kWrongAddress, kSdaStuckLow, kSclStuckLow };

// "none", "no-sensor", "wrong-address", "sda-stuck-low", "scl-stuck-low".
bool parse_fault(std::string_view text, Fault* fault, std::string* error);
const char* fault_name(Fault fault);

// A set of lines: bit n stands for Line n.
using LineSet = uint8_t;
constexpr LineSet line_bit(Line line) {
  return static_cast<LineSet>(1u << static_cast<int>(line));
}

class Adapter {
 public:
  static constexpr uint8_t kSensorAddressPinsLow = lm75::kDefaultAddress;
  static constexpr uint8_t kSensorAddressPinsFloating = lm75::kLastAddress;

  explicit Adapter(Fault fault);

  // Whether the sensor meant for 0x48 is there.
  bool has_sensor() const { return fault_ != Fault::kNoSensor; }
  // The 7-bit I2C address a sensor answers at whose pins are meant to select `meant`.
  uint8_t sensor_address(uint8_t meant = kSensorAddressPinsLow) const;

  // What the port and the fault do to the lines, worked out once for a write: the lines
  // pulled low, and those held high (a driven pin or a pull-up) unless something pulls them low.
  struct Drive {
    LineSet low, held;
  };
  Drive drive(const ParallelPort& port) const {
    return {static_cast<LineSet>(fault_pulls_low_ | lines_on(port.pulled_low())),
            static_cast<LineSet>(kPulledUpLines | lines_on(port.driven_high()))};
  }
  // The lines' levels with the port's drive and the lines the sensor pulls low.
  LineLevels levels(const ParallelPort& port, LineSet sensor_pulls_low) const {
    return levels(drive(port), sensor_pulls_low);
  }
  static LineLevels levels(Drive drive, LineSet sensor_pulls_low) {
    return levels_of(high_lines(drive, sensor_pulls_low));
  }
  // The same as the set of lines that are high.
  static LineSet high_lines(Drive drive, LineSet sensor_pulls_low) {
    return static_cast<LineSet>(drive.held & ~(drive.low | sensor_pulls_low));
  }
  static LineLevels levels_of(LineSet high) {
    return LineLevels{(high & line_bit(Line::kScl)) != 0, (high & line_bit(Line::kSda)) != 0,
                      (high & line_bit(Line::kVcc)) != 0};
  }
  static LineSet high_lines(LineLevels levels) {
    return static_cast<LineSet>((levels.scl ? line_bit(Line::kScl) : 0) |
                                (levels.sda ? line_bit(Line::kSda) : 0) |
                                (levels.vcc ? line_bit(Line::kVcc) : 0));
  }
  // The level on every connector pin for the port's inputs; unconnected pins float high.
  PinSet pin_levels(const ParallelPort& port, LineSet sensor_pulls_low) const {
    return pin_levels(port, drive(port), sensor_pulls_low);
  }
  static PinSet pin_levels(const ParallelPort& port, Drive drive, LineSet sensor_pulls_low) {
    // A pin that belongs to no line shows what the port does to it, else it floats high; the
    // pins of a line that is low are low.
    return kAllPinsHigh & ~port.pulled_low() & ~kLowLinePins[drive.low | sensor_pulls_low];
  }

 private:
  // Each line's pins, by line, and the lines pulled up, worked out once: the lines settle at
  // every write.
  static constexpr auto kLinePins = [] {
    std::array<PinSet, kLineCount> pins{};
    for (const AdapterLine& line : kAdapterLines)
      pins[static_cast<int>(line.line)] = adapter_line_pins(line);
    return pins;
  }();
  // The lines that have a pin in `pins`.
  static LineSet lines_on(PinSet pins) {
    static_assert(kLineCount == 3);
    return static_cast<LineSet>(((pins & kLinePins[0]) != 0) | ((pins & kLinePins[1]) != 0) << 1 |
                                ((pins & kLinePins[2]) != 0) << 2);
  }
  static constexpr LineSet kPulledUpLines = [] {
    LineSet up = 0;
    for (const AdapterLine& line : kAdapterLines)
      if (line.pulled_up) up |= line_bit(line.line);
    return up;
  }();
  // The pins of the lines in each set of lines.
  static constexpr auto kLowLinePins = [] {
    std::array<PinSet, 1u << kLineCount> pins{};
    for (unsigned set = 0; set < pins.size(); ++set)
      for (const AdapterLine& line : kAdapterLines)
        if (set & line_bit(line.line)) pins[set] |= adapter_line_pins(line);
    return pins;
  }();

  Fault fault_;
  LineSet fault_pulls_low_ = 0;
};

}  // namespace sim
