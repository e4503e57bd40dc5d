// The LM75 digital temperature sensor, the relatives that answer as it does, and their I2C
// slave interface.
//
// Registers, selected by the pointer register (power-on 0, kept across transactions):
//   0  temperature, read only: two's complement, left-justified in bits 15..0 at the part's
//      resolution (9 bits on the LM75: bits 15..7 in half degrees); the bits below it read 0.
//      The LM75's datasheet leaves bits 6..0 undefined; this model sends zeros there, so a
//      program masks them to read any LM75 (--register gives it other patterns to mask).
//      It reads 0 °C until the first conversion completes 100 ms after power-on; after that
//      a new result lands every 100 ms.
//   1  configuration, 8 bits, power-on 0: shutdown (bit 0), comparator/interrupt mode (bit 1),
//      O.S. polarity (bit 2), fault queue (bits 4:3); on parts of selectable resolution R1:R0
//      (bits 6:5) pick 9 to 12 bits. Every bit reads back as written.
//   2  THYST, power-on 75 °C (0x4B00); 3  TOS, power-on 80 °C (0x5000), each to the part's
//      limit resolution (9 bits, bits 15..7, on the LM75).
//
// The parts (Lm75Model): the LM75 (9 bits); NXP's LM75A/LM75B (11 bits, 0.125 °C, fixed;
// limits of 9 bits, compared with the temperature's top 9 bits); the TMP75 (9 to 12 bits by
// R1:R0, 9 at power-on, so 12 bits only after the configuration is written; 12-bit limits;
// O.S. at TOS itself; a fault queue of 1, 2, 3 or 4 where the others count 1, 2, 4 or 6).
// Each conversion rounds the die's temperature to the step the part has at that moment
// (sim/sensor/temperature.h).
//
// Shutdown (configuration bit 0) stops conversions: the temperature register keeps its last
// value, and the first conversion after shutdown ends completes 100 ms later. The thermostat
// and its O.S. output: sim/sensor/thermostat.h. The O.S. pin is modelled but wired to nothing
// on the adapter.
//
// Bus protocol, over the bit-level serial interface of sim/i2c_slave.h (which also has the
// SDA timing): the address byte 1001 A2 A1 A0 R/W. A write's first byte sets the pointer;
// further bytes write the selected register (two bytes for THYST and TOS, one for the
// configuration; the temperature and any extra bytes are ignored but acknowledged). A read
// sends the selected register MSB first; the two temperature bytes are taken as one snapshot
// when the first byte goes out, so a conversion finishing in between cannot tear them. After
// the register's bytes it sends 0xFF. A read of any register clears O.S. in interrupt mode.
//
// Without supply the part forgets everything and lets go of its lines; when the supply comes
// back it starts from the power-on values.
//
// Not modelled: conversion times other than 100 ms (a TMP75 takes 27.5 ms at 9 bits up to
// 220 ms at 12), the TMP75's one-shot bit (7, stored only), SMBus alert and time-out.
#pragma once

#include <stdint.h>

#include "sim/clock.h"
#include "sim/sensor/i2c_slave.h"
#include "sim/sensor/temperature.h"
#include "sim/sensor/thermostat.h"

namespace sim {

// What tells the LM75's relatives apart.
struct Lm75Model {
  const char* name;
  uint8_t fixed_bits;      // the temperature's resolution; 0: R1:R0 pick it, 9 bits at power-on
  uint8_t limit_bits;      // TOS's and THYST's, and how much of the temperature they are held to
  bool trips_at_tos;       // O.S. counts a temperature equal to TOS as a fault, not only above it
  uint8_t fault_queue[4];  // consecutive faults for configuration bits 4:3 = 00, 01, 10, 11
};

inline constexpr Lm75Model kLm75 = {"LM75", 9, 9, false, {1, 2, 4, 6}};
inline constexpr Lm75Model kLm75b = {"LM75B", 11, 9, false, {1, 2, 4, 6}};
inline constexpr Lm75Model kTmp75 = {"TMP75", 0, 12, true, {1, 2, 3, 4}};

class Lm75 : private I2cSlave {
 public:
  enum Register : uint8_t { kTemperature = 0, kConfiguration = 1, kThyst = 2, kTos = 3 };
  static constexpr uint16_t kThystAtPowerOn = 0x4B00;
  static constexpr uint16_t kTosAtPowerOn = 0x5000;
  // Configuration bits 6:5 on parts of selectable resolution: 9 + R1:R0 bits.
  static constexpr uint8_t kResolutionMask = 0x60;
  static constexpr int kResolutionShift = 5;
  // 100 ms in oscillator ticks is 15750000 / 11.
  static constexpr uint64_t kConversionTicksTimes11 = 15750000;
  // The longest a conversion may take by the datasheet (this model takes 100 ms): a reading
  // sooner after power-on may still be the 0 °C of a part that has not converted yet.
  static constexpr uint64_t kLongestConversionNs = 300'000'000;

  using Interface = I2cSlaveFront::State;

  // `address`: the 7-bit address its pins select. `die`: what it measures.
  Lm75(uint8_t address, const TemperatureSource& die, const Lm75Model& model = kLm75);
  Lm75(const Lm75&) = delete;
  Lm75& operator=(const Lm75&) = delete;

  // The supply changed; `scl` and `sda` are the lines as they stand.
  void set_powered(bool on, Ticks now, bool scl, bool sda);
  // The lines after one change (of SCL or of SDA, not both).
  void step(Ticks now, bool scl, bool sda);
  // Its SCL and SDA were cut from the bus or joined to it again: the serial interface lets go
  // of SDA and waits for a START on the lines as they stand. The registers stay.
  void bus_contact_changed(bool scl, bool sda) { serial_.reset(scl, sda); }
  bool pulls_sda_low() const { return serial_.pulls_sda_low(); }

  const Lm75Model& model() const { return model_; }
  bool powered() const { return powered_; }
  uint8_t address() const { return address_; }
  Interface interface() const { return serial_.state(); }
  uint8_t pointer() const { return pointer_; }
  uint8_t configuration() const { return configuration_; }
  uint16_t thyst() const { return thyst_; }
  uint16_t tos() const { return tos_; }
  Ticks powered_since() const { return powered_since_; }
  // The temperature's resolution as the configuration now selects it.
  int resolution() const;
  // Conversions completed since power-on, and the temperature register they leave.
  uint64_t conversions(Ticks now) const;
  uint16_t temperature_register(Ticks now) const;
  // The O.S. output at `now`: whether it is active, and whether the open-drain pin pulls low.
  bool os_active(Ticks now) const;
  bool os_pulls_low(Ticks now) const;
  // When conversion `n` (from 1) completes after power-on at `power_on`.
  static Ticks conversion_time(Ticks power_on, uint64_t n);

 private:
  bool start(bool read, Ticks now) override;
  bool written(uint8_t byte, Ticks now) override;
  uint8_t to_send(Ticks now) override;
  void stop() override {}  // the pointer outlives the transfer; nothing else is kept
  void power_on_reset(bool scl, bool sda);
  void begin_read(Ticks now);
  void configure(uint8_t value, Ticks now);
  bool shut_down() const { return (configuration_ & Thermostat::kShutdown) != 0; }
  // Conversions completed since the current run of them began (power-on, end of shutdown).
  uint64_t run_conversions(Ticks now) const;
  uint16_t conversion_result(uint64_t n) const;
  // The thermostat as it stands after every conversion up to `now`.
  void advance(Thermostat* thermostat, uint64_t* done, Ticks now) const;
  void bring_thermostat_forward(Ticks now) { advance(&thermostat_, &thermostat_done_, now); }

  const uint8_t address_;
  const TemperatureSource die_;
  const Lm75Model& model_;
  const uint16_t limit_mask_;
  I2cSlaveFront serial_;

  bool powered_ = false;
  Ticks powered_since_ = 0;

  uint8_t pointer_ = 0;
  uint8_t configuration_ = 0;
  uint16_t thyst_ = kThystAtPowerOn, tos_ = kTosAtPowerOn;

  // Conversions run from `run_since_` every 100 ms unless shut down; before the first of a
  // run the register holds `held_`.
  Ticks run_since_ = 0;
  uint16_t held_ = 0;
  uint64_t earlier_conversions_ = 0;  // in earlier runs since power-on
  // A conversion completing at or after `resolution_since_` has resolution(); one before it
  // `earlier_resolution_`.
  Ticks resolution_since_ = 0;
  int earlier_resolution_ = lm75::kLeastBits;

  Thermostat thermostat_;
  uint64_t thermostat_done_ = 0;  // conversions of this run the thermostat has seen

  // The transfer under way.
  int bytes_written_ = 0;   // after the address, the pointer being the first
  uint8_t first_byte_ = 0;  // of a two-byte register write
  uint8_t reply_[2] = {0, 0};
  int reply_length_ = 0, reply_sent_ = 0;
};

}  // namespace sim
