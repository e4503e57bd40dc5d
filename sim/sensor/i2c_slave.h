// A slave device on the I2C bus, as PC emulators model one: the device itself works in bytes,
// and a bit-level serial interface in front of it does the rest.
//
// I2cSlave is the device: it hears that a transfer addressed to it begins (and in which
// direction), takes each byte the master writes and says whether it acknowledges it, gives
// each byte the master reads, and hears when the transfer ends.
//
// I2cSlaveFront is the serial interface: it reads the bus through its bit-level front and
// drives SDA for the device. Its timing is that of a standard-mode slave such as the LM75:
//   - it changes SDA only while SCL is low, on the falling edge;
//   - it acknowledges a byte by pulling SDA low from the fall of SCL after the eighth bit to
//     the fall of the ninth clock;
//   - sending, it puts bit 7 out as the acknowledge clock of the address (or the master's
//     acknowledge of the previous byte) falls, each further bit as the clock of the one before
//     falls, and lets go of SDA for the master's acknowledge;
//   - a master NACK ends the sending, another address leaves the device out, until the next
//     START or STOP;
//   - a START or STOP at any moment ends the transfer and releases SDA.
#pragma once

#include <stdint.h>

#include "sim/clock.h"
#include "sim/sensor/i2c_bit_front.h"

namespace sim {

class I2cSlave {
 public:
  virtual ~I2cSlave() = default;
  // A transfer addressed to this device begins; `read`: the master reads. False refuses it
  // (no acknowledge).
  virtual bool start(bool read, Ticks now) = 0;
  // A byte the master wrote; true acknowledges it.
  virtual bool written(uint8_t byte, Ticks now) = 0;
  // The next byte the master reads.
  virtual uint8_t to_send(Ticks now) = 0;
  // The transfer ended (a STOP, or a START that begins another one).
  virtual void stop() = 0;
};

class I2cSlaveFront : private I2cBitFront::Listener {
 public:
  // Where the serial interface stands.
  enum class State {
    kIdle,         // waiting for a START
    kAddress,      // shifting in the address byte
    kAddressAck,   // holding SDA low for its address
    kReceive,      // shifting in a byte from the master
    kReceiveAck,   // holding SDA low for that byte
    kTransmit,     // shifting out a byte
    kMasterAck,    // SDA released for the master's acknowledge
    kNotAddressed  // another address, or the master said NACK: waiting for START or STOP
  };

  // `address`: the device's 7-bit address.
  I2cSlaveFront(I2cSlave& device, uint8_t address, bool scl, bool sda)
      : device_(device), address_(address), front_(scl, sda, *this) {}
  I2cSlaveFront(const I2cSlaveFront&) = delete;
  I2cSlaveFront& operator=(const I2cSlaveFront&) = delete;

  // The lines after one change (of SCL or of SDA, not both).
  void step(Ticks now, bool scl, bool sda) { front_.step(now, scl, sda); }
  // Back to idle with SDA released, the lines as they stand; no word to the device.
  void reset(bool scl, bool sda);
  // The lines as they stand, while the device is not there to listen.
  void follow(bool scl, bool sda) { front_.follow(scl, sda); }

  bool pulls_sda_low() const { return sda_low_; }
  State state() const { return state_; }

 private:
  void start(Ticks now, bool repeated) override;
  void stop(Ticks now) override;
  void data_clock_ended(Ticks now, int bits, uint8_t byte) override;
  void acknowledge(Ticks now, uint8_t byte, bool acknowledged) override;
  void frame_ended(Ticks now) override;
  void end_transfer(State next);
  void addressed(uint8_t byte, Ticks now);
  void send_next(Ticks now);
  void drive_bit(int bit) { sda_low_ = ((out_ >> bit) & 1) == 0; }

  I2cSlave& device_;
  const uint8_t address_;
  I2cBitFront front_;
  State state_ = State::kIdle;
  bool sda_low_ = false;
  bool in_transfer_ = false;  // the device heard start() and has not yet heard stop()
  bool reading_ = false;      // the address byte's R/W bit
  uint8_t out_ = 0;           // the byte being sent
  bool master_acked_ = false;
};

}  // namespace sim
