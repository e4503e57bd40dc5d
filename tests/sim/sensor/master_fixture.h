// A master on the sensor board's three registers, as the program drives them, for the device
// tests of the adapter, the LM75, the bus monitor and the trace.
#pragma once

#include <stdint.h>

#include <vector>

#include "sim/clock.h"
#include "sim/sensor/i2c_decoder.h"
#include "sim/sensor/sensor_board.h"
#include "sim/sensor/temperature.h"

namespace test {

using sim::Fault;
using sim::I2cEvent;
using sim::SensorBoard;
using sim::TemperatureSource;
using sim::Ticks;

constexpr uint16_t kBase = 0x378;
constexpr uint16_t kData = kBase, kStatus = kBase + 1, kControl = kBase + 2;
constexpr Ticks kAccess = 14;
constexpr Ticks kMillisecond = 315000 / 22;  // 14318, a little short of 1 ms

TemperatureSource Constant(double celsius);
// A sensor of that kind at that address, measuring a constant.
sim::FittedSensor Part(uint8_t address, const sim::Lm75Model& model, double celsius);

// A master that drives the adapter the way the DOS program does: every line change is a read
// of the control register, one bit set or cleared, and a write back; SDA is read from status
// bit 6. Every access takes a bus cycle of virtual time.
class Master {
 public:
  explicit Master(const TemperatureSource& t = Constant(25.5), Fault fault = Fault::kNone,
                  const std::vector<sim::FittedSensor>& more = {})
      : board(kBase, t, fault, more) {
    board.set_event_recording(true);
  }

  uint8_t in(uint16_t port) {
    const uint8_t v = board.in(port, now);
    now += kAccess;
    return v;
  }
  void out(uint16_t port, uint8_t value) {
    board.out(port, value, now);
    now += kAccess;
  }
  void wait_until(Ticks t) {
    if (t > now) now = t;
  }

  // Control bits 0 (SCL) and 1 (SDA) pull their pins low when set.
  void control_bit(uint8_t mask, bool set) {
    const uint8_t c = in(kControl);
    out(kControl, set ? static_cast<uint8_t>(c | mask) : static_cast<uint8_t>(c & ~mask));
  }
  void scl(bool level) { control_bit(0x01, !level); }
  void sda(bool level) { control_bit(0x02, !level); }
  bool read_sda() { return (in(kStatus)&0x40) != 0; }
  void power(bool on) { out(kData, on ? 0x80 : 0x00); }

  void start() {
    sda(false);
    scl(false);
  }
  void repeated_start() {
    sda(true);
    scl(true);
    start();
  }
  void stop() {
    sda(false);
    scl(true);
    sda(true);
  }
  bool write_byte(uint8_t value) {
    for (int bit = 7; bit >= 0; --bit) {
      sda(((value >> bit) & 1) != 0);
      scl(true);
      scl(false);
    }
    sda(true);
    scl(true);
    const bool acked = !read_sda();
    scl(false);
    return acked;
  }
  // SDA is released while SCL is low before every bit.
  uint8_t read_byte(bool ack) {
    uint8_t value = 0;
    for (int bit = 0; bit < 8; ++bit) {
      sda(true);
      scl(true);
      value = static_cast<uint8_t>(value << 1 | (read_sda() ? 1 : 0));
      scl(false);
    }
    sda(!ack);
    scl(true);
    scl(false);
    return value;
  }

  struct Reading {
    bool acked;
    std::vector<uint8_t> bytes;
  };
  // START, address with R, `count` bytes (ACK on all but the last), STOP. The bytes are read
  // whether or not the address was acknowledged, as the program does.
  Reading read(uint8_t address, int count) {
    start();
    Reading r{write_byte(static_cast<uint8_t>(address << 1 | 1)), {}};
    for (int i = 0; i < count; ++i) r.bytes.push_back(read_byte(i + 1 < count));
    stop();
    return r;
  }
  bool write(uint8_t address, const std::vector<uint8_t>& bytes) {
    start();
    bool acked = write_byte(static_cast<uint8_t>(address << 1));
    for (uint8_t b : bytes) acked = write_byte(b) && acked;
    stop();
    return acked;
  }

  SensorBoard board;
  Ticks now = 0;
};

using Bytes = std::vector<uint8_t>;

// The bus monitor's events, kinds and bytes only; their times must rise.
struct EventKinds {
  I2cEvent::Kind kind;
  uint8_t value;
  bool acknowledged;
};
void ExpectEvents(const std::vector<I2cEvent>& got, const std::vector<EventKinds>& want);

}  // namespace test
