// A passive I2C bus monitor on the combined SCL and SDA levels, as a logic analyser's protocol
// decoder reads them, behind the bus's bit-level front (sim/i2c_bit_front.h): START, repeated
// START and STOP wherever they come, and every byte with its acknowledge as the ninth clock
// rises, whoever sent it.
#pragma once

#include <stdint.h>

#include <vector>

#include "sim/clock.h"
#include "sim/sensor/i2c_bit_front.h"

namespace sim {

struct I2cEvent {
  enum class Kind { kStart, kRepeatedStart, kStop, kByte };
  Kind kind;
  Ticks time;
  uint8_t value;      // kByte
  bool acknowledged;  // kByte: SDA was low on the ninth clock
  friend bool operator==(const I2cEvent&, const I2cEvent&) = default;
};

class I2cDecoder : private I2cBitFront::Listener {
 public:
  I2cDecoder(bool scl, bool sda) : front_(scl, sda, *this) {}
  I2cDecoder(const I2cDecoder&) = delete;
  I2cDecoder& operator=(const I2cDecoder&) = delete;

  // The lines after one change (of SCL or of SDA, not both).
  void step(Ticks now, bool scl, bool sda) { front_.step(now, scl, sda); }

  // The events are kept only while recording is on (off at first): a day of measuring would
  // keep some hundred megabytes of them.
  void set_recording(bool on) { recording_ = on; }
  const std::vector<I2cEvent>& events() const { return events_; }

 private:
  void start(Ticks now, bool repeated) override;
  void stop(Ticks now) override;
  void data_clock_ended(Ticks, int, uint8_t) override {}
  void acknowledge(Ticks now, uint8_t byte, bool acknowledged) override;
  void frame_ended(Ticks) override {}
  void record(I2cEvent::Kind kind, Ticks now, uint8_t value = 0, bool acknowledged = false);

  I2cBitFront front_;
  bool recording_ = false;
  std::vector<I2cEvent> events_;
};

}  // namespace sim
