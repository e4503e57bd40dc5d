// The LM75 digital temperature sensor and its I2C slave interface.
//
// Registers, selected by the pointer register (power-on 0, kept across transactions):
//   0  temperature, read only: 9 significant bits, bits 15..7, two's complement half degrees.
//      It reads 0 °C until the first conversion completes 100 ms after power-on; after that
//      a new result lands every 100 ms.
//   1  configuration, 8 bits, power-on 0
//   2  THYST, power-on 75 °C (0x4B00); 3  TOS, power-on 80 °C (0x5000). Both keep bits 15..7.
//
// Bus protocol, over the bit-level serial interface of sim/i2c_slave.h (which also has the
// SDA timing): the address byte 1001 A2 A1 A0 R/W. A write's first byte sets the pointer;
// further bytes write the selected register (two bytes for THYST and TOS, one for the
// configuration; the temperature and any extra bytes are ignored but acknowledged). A read
// sends the selected register MSB first; the two temperature bytes are taken as one snapshot
// when the first byte goes out, so a conversion finishing in between cannot tear them. After
// the register's bytes it sends 0xFF.
//
// Without supply the part forgets everything and lets go of its lines; when the supply comes
// back it starts from the power-on values.
//
// Not modelled: the O.S. output (comparator and interrupt modes, fault queue) and shutdown mode;
// the configuration bits are only stored.
#pragma once

#include <stdint.h>

#include "sim/clock.h"
#include "sim/sensor/i2c_slave.h"
#include "sim/sensor/temperature.h"

namespace sim {

class Lm75 : private I2cSlave {
 public:
  enum Register : uint8_t { kTemperature = 0, kConfiguration = 1, kThyst = 2, kTos = 3 };
  static constexpr uint16_t kThystAtPowerOn = 0x4B00;
  static constexpr uint16_t kTosAtPowerOn = 0x5000;
  // 100 ms in oscillator ticks is 15750000 / 11.
  static constexpr uint64_t kConversionTicksTimes11 = 15750000;
  // The longest a conversion may take by the datasheet (this model takes 100 ms): a reading
  // sooner after power-on may still be the 0 °C of a part that has not converted yet.
  static constexpr uint64_t kLongestConversionNs = 300'000'000;

  using Interface = I2cSlaveFront::State;

  // `address`: the 7-bit address its pins select. `die`: what it measures.
  Lm75(uint8_t address, const TemperatureSource& die);
  Lm75(const Lm75&) = delete;
  Lm75& operator=(const Lm75&) = delete;

  // The supply changed; `scl` and `sda` are the lines as they stand.
  void set_powered(bool on, Ticks now, bool scl, bool sda);
  // The lines after one change (of SCL or of SDA, not both).
  void step(Ticks now, bool scl, bool sda);
  bool pulls_sda_low() const { return serial_.pulls_sda_low(); }

  bool powered() const { return powered_; }
  uint8_t address() const { return address_; }
  Interface interface() const { return serial_.state(); }
  uint8_t pointer() const { return pointer_; }
  uint8_t configuration() const { return configuration_; }
  uint16_t thyst() const { return thyst_; }
  uint16_t tos() const { return tos_; }
  Ticks powered_since() const { return powered_since_; }
  // Conversions completed since power-on, and the temperature register they leave.
  uint64_t conversions(Ticks now) const;
  uint16_t temperature_register(Ticks now) const;
  // When conversion `n` (from 1) completes after power-on at `power_on`.
  static Ticks conversion_time(Ticks power_on, uint64_t n);

 private:
  bool start(bool read, Ticks now) override;
  bool written(uint8_t byte, Ticks now) override;
  uint8_t to_send(Ticks now) override;
  void stop() override {}  // the pointer outlives the transfer; nothing else is kept
  void power_on_reset(bool scl, bool sda);
  void begin_read(Ticks now);

  const uint8_t address_;
  const TemperatureSource die_;
  I2cSlaveFront serial_;

  bool powered_ = false;
  Ticks powered_since_ = 0;

  uint8_t pointer_ = 0;
  uint8_t configuration_ = 0;
  uint16_t thyst_ = kThystAtPowerOn, tos_ = kTosAtPowerOn;

  // The transfer under way.
  int bytes_written_ = 0;   // after the address, the pointer being the first
  uint8_t first_byte_ = 0;  // of a two-byte register write
  uint8_t reply_[2] = {0, 0};
  int reply_length_ = 0, reply_sent_ = 0;
};

}  // namespace sim
