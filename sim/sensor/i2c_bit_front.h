// The bit level of an I2C bus as every device on it sees it: edges of SCL and SDA turned into
// conditions, bits, bytes and acknowledge slots. Each device (the sensor's serial interface, the
// bus monitor) has one of these in front of it and reads the bus through it.
//
//   START  SDA falls while SCL is high (a repeated START when a transfer is open)
//   STOP   SDA rises while SCL is high
// Both are recognised at any moment, in the middle of a byte too, and begin the byte afresh.
// Between a START and a STOP the bus runs in frames of nine clocks: on each of the first eight
// rising edges of SCL the SDA level is one data bit, most significant first; the ninth clock is
// the acknowledge slot (SDA low = ACK), and its falling edge ends the frame. Outside a transfer
// the clock carries nothing.
#pragma once

#include <stdint.h>

#include "sim/clock.h"

namespace sim {

class I2cBitFront {
 public:
  // What the bus says, in bus order.
  class Listener {
   public:
    virtual ~Listener() = default;
    virtual void start(Ticks now, bool repeated) = 0;
    virtual void stop(Ticks now) = 0;
    // SCL fell after data bit `bits` (1 to 8) of the frame; after the eighth `byte` is complete
    // and the acknowledge slot follows. The transmitter puts its next bit out now.
    virtual void data_clock_ended(Ticks now, int bits, uint8_t byte) = 0;
    // The ninth clock rose: the acknowledge bit.
    virtual void acknowledge(Ticks now, uint8_t byte, bool acknowledged) = 0;
    // The ninth clock fell: the next frame begins.
    virtual void frame_ended(Ticks now) = 0;
  };

  I2cBitFront(bool scl, bool sda, Listener& listener) : scl_(scl), sda_(sda), listener_(listener) {}

  // The lines after one change (of SCL or of SDA, not both).
  void step(Ticks now, bool scl, bool sda);
  // The lines as they stand, with no transfer open: a device that has just come to life.
  void reset(bool scl, bool sda);
  // The lines as they stand, the transfer as it was: a device that is not listening.
  void follow(bool scl, bool sda) {
    scl_ = scl;
    sda_ = sda;
  }

 private:
  bool scl_, sda_;
  Listener& listener_;
  bool open_ = false;  // between a START and a STOP
  int clocks_ = 0;     // rising edges of SCL in this frame, the acknowledge being the ninth
  uint8_t shift_ = 0;
};

}  // namespace sim
