// The sensor's readings as they crossed the bus, decoded from nothing but the CPU's accesses to
// the adapter's three registers: the same for the built-in program, for a DOS program on the
// runner and for a real port, where only the port traffic is known.
//
// From the port's side the bus is half seen. The port's own drive comes from the control writes
// (bit 0 SCL, bit 1 SDA, both inverted: a set bit pulls the pin low); SCL is never read back,
// so it is taken to follow the drive; the level of SDA is known only at a status read (bit 6),
// since the sensor changes it while SCL is low. So the decoder follows the master's side of the
// protocol, frame by frame, as the program runs it:
//   - a START or STOP is the port moving SDA while SCL is high, except where the slave drives
//     SDA (the acknowledge of a byte the master wrote, the bits of a byte it reads): there the
//     master letting go of SDA is no STOP, and in the acknowledge slot its taking SDA again
//     after reading the acknowledge is no START, even when the wire shows both because nobody
//     pulls SDA;
//   - a bit the master sends is its drive; a bit the slave sends is the last status read while
//     SCL is high in that clock (the drive, if nothing was read);
//   - a read ends at the master's NACK, and the transfer with the next bus idle (SCL released
//     with SDA released), a STOP or a START: after the NACK SDA is already high, so the closing
//     idle puts no STOP on the wire.
// A status read while the bus is idle with both lines released tells whether it is free: SDA
// low there means something holds the bus, and the next transfer's reading counts as not
// acknowledged, as the program counts it an error.
//
// A reading is one read transfer from a sensor at 0x48 to 0x4F with that sensor's pointer on
// the temperature register (power-on 0; a write transfer's first byte sets it, losing the
// supply on D7 clears it), of at least two bytes; it is reported when the transfer ends, with
// the sensor's address and the resolution the run reads it at. Reads of TOS (pointer 3) and
// THYST (pointer 2) are the sensor's thermostat as read back, which every later reading of
// that sensor carries until the supply drops or a write to the register makes it unknown
// again. The state is a handful of fields per address, whatever traffic comes.
#pragma once

#include <stdint.h>

#include <array>
#include <functional>
#include <optional>

#include "readings/reading.h"
#include "readings/sensor_list.h"
#include "sim/chips/parallel_port.h"
#include "sim/clock.h"
#include "sim/io_observer.h"

namespace readings {

using sim::ParallelPort;
using sim::Ticks;

// Attached to the machine as an I/O observer (Machine::add_io_observer).
class BusReadings : public sim::IoObserver {
 public:
  // `base`: the adapter's port, the data register of its parallel port. `sensors`: the
  // resolution of each address (an address it does not list is read at 9 bits).
  explicit BusReadings(uint16_t base, const SensorList& sensors = {});

  // Hears each reading as its transfer ends.
  void set_listener(std::function<void(const Reading&)> listener) {
    listener_ = std::move(listener);
  }
  // In real time, hands each reading on no earlier than its own time on the host's clock. The
  // readings go out to the world (a log, the network) with their time; on the virtual board the
  // measurement comes right after the cycle's pause, which ran ahead of the host, and the lead
  // is paid back here rather than at the keyboard poll a few bus cycles later.
  void hand_on_in_time(sim::Clock& clock) { clock_ = &clock; }
  // Every port access of the CPU to the adapter's three registers, as it happened; the
  // status register's reads and the data and control registers' writes are what counts.
  void in(Ticks /*now*/, uint16_t port, uint8_t value) override {
    if (static_cast<uint16_t>(port - base_) == ParallelPort::kStatusRegister) status(value);
  }
  void out(Ticks now, uint16_t port, uint8_t value) override {
    const uint16_t reg = static_cast<uint16_t>(port - base_);
    if (reg == ParallelPort::kDataRegister || reg == ParallelPort::kControlRegister)
      write(now, reg, value);
  }

  sim::PortRange watched_ports() const override { return {base_, 3}; }
  // Of the reads only the status register's: the data and control registers read back latches.
  sim::PortRange watched_reads() const override {
    return {static_cast<uint16_t>(base_ + ParallelPort::kStatusRegister), 1};
  }

  uint16_t base() const { return base_; }
  // Since when the port has fed the sensor's supply (D7 high, data lines driven), if it does.
  std::optional<Ticks> powered_since() const { return powered_since_; }

 private:
  enum class Phase {
    kIdle,      // no transfer
    kTransfer,  // since a START
    kEnding,    // the master said NACK to a byte it read; waiting for idle, STOP or START
  };

  void status(uint8_t value);
  void write(Ticks now, uint16_t reg, uint8_t value);
  void control(Ticks now, uint8_t value);
  void supply(Ticks now);
  void scl_moved(Ticks now);
  void sda_moved(Ticks now);
  void sampled(bool sda);
  bool slave_drives_sda() const;
  bool slave_sends() const;
  void start();
  void frame_ended();
  void finish(Ticks now);
  // The address of the transfer's address byte, when it is one of the family's.
  std::optional<int> sensor_index() const;

  // TOS or THYST of one sensor, as last read back.
  struct LimitRead {
    bool known = false;
    uint8_t byte1 = 0, byte2 = 0;
  };
  struct SensorState {
    uint8_t pointer = 0;  // the sensor's register pointer, as the traffic set it
    LimitRead tos, thyst;
  };

  const uint16_t base_;
  std::array<uint8_t, kSensorAddresses> bits_;
  std::function<void(const Reading&)> listener_;
  sim::Clock* clock_ = nullptr;

  // What the port drives: true where it lets the line go.
  bool scl_ = true, sda_ = true;
  uint8_t data_ = 0, control_ = 0;
  std::optional<Ticks> powered_since_;
  std::array<SensorState, kSensorAddresses> sensors_{};
  bool bus_stuck_ = false;  // SDA read low on the idle, released bus

  Phase phase_ = Phase::kIdle;
  bool stuck_at_start_ = false;
  int frame_ = 0;   // 0 the address byte, 1 the pointer or the first byte read, 2 those after
  int clocks_ = 0;  // SCL rises in this frame, the acknowledge being the ninth
  uint8_t shift_ = 0;
  bool bit_ = true;  // the level of SDA in the current clock
  uint8_t address_byte_ = 0;
  bool address_acknowledged_ = false;
  uint8_t bytes_[2] = {0, 0};
  int bytes_read_ = 0;     // counted up to 2
  int bytes_written_ = 0;  // after the pointer, counted up to 2
};

}  // namespace readings
