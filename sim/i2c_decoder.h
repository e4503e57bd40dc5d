// A passive I2C bus monitor on the combined SCL and SDA levels, as a logic analyser's protocol
// decoder reads them. It is fed one line change at a time:
//   START  SDA falls while SCL is high (a repeated START when a transfer is open)
//   STOP   SDA rises while SCL is high
// Both are recognised at any moment, in the middle of a byte too, and restart the bit count.
// Within a transfer, every rising edge of SCL takes the SDA level as a bit: eight data bits,
// most significant first, then the acknowledge (low = ACK) on the ninth.
#pragma once

#include <stdint.h>

#include <vector>

#include "sim/clock.h"

namespace sim {

struct I2cEvent {
  enum class Kind { kStart, kRepeatedStart, kStop, kByte };
  Kind kind;
  Ticks time;
  uint8_t value;      // kByte
  bool acknowledged;  // kByte: SDA was low on the ninth clock
  friend bool operator==(const I2cEvent&, const I2cEvent&) = default;
};

class I2cDecoder {
 public:
  I2cDecoder(bool scl, bool sda) : scl_(scl), sda_(sda) {}

  // The lines after one change (of SCL or of SDA, not both).
  void step(Ticks now, bool scl, bool sda);

  void set_recording(bool on) { recording_ = on; }
  const std::vector<I2cEvent>& events() const { return events_; }

 private:
  void record(I2cEvent::Kind kind, Ticks now, uint8_t value = 0, bool acknowledged = false);

  bool scl_, sda_;
  bool open_ = false;  // between a START and a STOP
  int bits_ = 0;       // of the current byte, the acknowledge being the ninth
  uint8_t shift_ = 0;
  bool recording_ = true;
  std::vector<I2cEvent> events_;
};

}  // namespace sim
